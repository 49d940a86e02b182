#pragma once

#include <string>

namespace quorvex::host {

// The operating system's human-readable name and version, for device registration.
std::string operatingSystemVersionText();

}  // namespace quorvex::host
