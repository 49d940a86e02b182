#pragma once

#include <cstdint>
#include <optional>

namespace quorvex::keyboard {

// The virtual key code a Mac reports for the physical key with this Linux evdev code (an X
// keycode minus 8 on servers with evdev keycodes, as every current X server on Linux has).
// PC keys a Mac knows under another name read as on a Mac with a PC keyboard: Print Screen,
// Scroll Lock and Pause are F13, F14 and F15; Menu is the context-menu key (110, which has
// no W3C name in the map). Nothing for keys a Mac has no key code for (media keys, power).
std::optional<std::uint16_t> macKeyCodeForEvdevCode(std::uint32_t evdevCode);

// The inverse: the evdev code of the key a Mac virtual key code names (F13 for 105, not Print
// Screen). Nothing for key codes with no PC key.
std::optional<std::uint32_t> evdevCodeForMacKeyCode(std::uint16_t macKeyCode);

}  // namespace quorvex::keyboard
