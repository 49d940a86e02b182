#pragma once

#include <cstdint>

#include <X11/X.h>

namespace quorvex::host {

// The X keysym of the key at a virtual key code's position on a US keyboard, or NoSymbol.
// Keys are found by keysym rather than by hardware keycode, so any X keymap works.
KeySym keysymForVirtualKey(std::uint16_t virtualKey);

// The keysym that types one Unicode character, or NoSymbol for characters that type nothing.
KeySym keysymForCodePoint(char32_t codePoint);

}  // namespace quorvex::host
