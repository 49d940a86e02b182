#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/keyboard/mac_key_codes.hpp"

namespace quorvex::host {

// The shared key vocabulary, used by name throughout the host.
using keyboard::flagsForHeldModifier;
using keyboard::isModifierVirtualKeyCode;
using keyboard::kCommandFlag;
using keyboard::kControlFlag;
using keyboard::kOptionFlag;
using keyboard::kSecondaryFnFlag;
using keyboard::kShiftFlag;
using keyboard::kVirtualKeyCommand;
using keyboard::kVirtualKeyControl;
using keyboard::kVirtualKeyEscape;
using keyboard::kVirtualKeyFn;
using keyboard::kVirtualKeyOption;
using keyboard::kVirtualKeyRightCommand;
using keyboard::kVirtualKeyRightControl;
using keyboard::kVirtualKeyRightOption;
using keyboard::kVirtualKeyRightShift;
using keyboard::kVirtualKeyShift;
using keyboard::kVirtualKeySpace;
using keyboard::w3cKeyMapSize;
using keyboard::w3cToMacKeyCode;

// A shortcut macro: one key pressed and released with the chord's flags.
struct MacroChord {
  std::uint16_t virtualKey = 0;
  std::uint64_t flags = 0;

  friend bool operator==(const MacroChord&, const MacroChord&) = default;
};

// The host's chord for a macro name, or nothing for an unknown name. These are the Linux
// desktop's shortcuts (copy is Control+C, the start menu is the Super key).
std::optional<MacroChord> linuxMacroChord(std::string_view name);

}  // namespace quorvex::host
