#pragma once

#include <string_view>

namespace quorvex {

// HKDF info of every sealed file, host and viewer alike: the cipher's name.
// Changing it makes every existing sealed file unreadable.
inline constexpr std::string_view kVaultKeyInfo = "AES-256-GCM";

// Both programs keep their files here, inside the user's home directory.
inline constexpr std::string_view kConfigDirName = ".config/halvern-quorvex";

}  // namespace quorvex
