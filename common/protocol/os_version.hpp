#pragma once

#include <string>

namespace quorvex {

// The operating system's human-readable name and version, sent with every device registration.
std::string operatingSystemVersionText();

}  // namespace quorvex
