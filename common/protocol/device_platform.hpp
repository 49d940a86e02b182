#pragma once

#include <string_view>

namespace quorvex {

// Platform texts of devices: in the registration statement and body, the relay's device
// list, and "platform" of "pin_challenge" and "pin_ok".
inline constexpr std::string_view kPlatformMacos = "macos";
inline constexpr std::string_view kPlatformLinux = "linux";

// What these programs run on, as they register and report it.
inline constexpr std::string_view kDevicePlatform = kPlatformLinux;

}  // namespace quorvex
