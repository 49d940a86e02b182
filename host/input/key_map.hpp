#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::host {

// Modifier flag bits carried by every injected event. The values are the macOS event flag
// masks the viewer and the key map speak; each backend turns them into its own modifiers.
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kOptionFlag = 0x80000;
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kSecondaryFnFlag = 0x800000;

// Virtual key codes the engine itself needs by name.
inline constexpr std::uint16_t kVirtualKeySpace = 49;
inline constexpr std::uint16_t kVirtualKeyEscape = 53;
inline constexpr std::uint16_t kVirtualKeyRightCommand = 54;
inline constexpr std::uint16_t kVirtualKeyCommand = 55;
inline constexpr std::uint16_t kVirtualKeyShift = 56;
inline constexpr std::uint16_t kVirtualKeyOption = 58;
inline constexpr std::uint16_t kVirtualKeyControl = 59;
inline constexpr std::uint16_t kVirtualKeyRightShift = 60;
inline constexpr std::uint16_t kVirtualKeyRightOption = 61;
inline constexpr std::uint16_t kVirtualKeyRightControl = 62;
inline constexpr std::uint16_t kVirtualKeyFn = 63;

// The viewer's W3C UI Events `code` (KeyA, ShiftLeft, ...) to a virtual key code.
std::optional<std::uint16_t> w3cToMacKeyCode(std::string_view code);

// Number of codes the map knows.
std::size_t w3cKeyMapSize();

// Modifier keys: right Command, Command, Shift, Option, Control, right Shift, right Option,
// right Control, Fn. CapsLock and NumLock are ordinary keys.
bool isModifierVirtualKeyCode(std::uint16_t virtualKey);

// The flags that the held modifier keys set.
std::uint64_t flagsForHeldModifier(std::uint16_t virtualKey);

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
