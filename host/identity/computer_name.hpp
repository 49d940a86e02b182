#pragma once

#include <optional>
#include <string>

namespace quorvex::host {

// The name people know this computer by: the pretty hostname when one is set, else the
// hostname; nothing when neither can be read.
std::optional<std::string> localizedComputerName();

}  // namespace quorvex::host
