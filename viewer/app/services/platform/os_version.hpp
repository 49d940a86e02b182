#pragma once

#include <string>

namespace quorvex::viewer {

// The operating system's human-readable name and version, sent at device registration.
std::string operatingSystemVersionText();

}  // namespace quorvex::viewer
