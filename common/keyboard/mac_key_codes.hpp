#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The key vocabulary of the control channel, shared by host and viewer: W3C UI Events `code`
// names, the macOS virtual key codes the protocol carries beside them, and the macOS
// modifier flag bits.
namespace quorvex::keyboard {

// Modifier flag bits (the device-independent part of an event's flags).
inline constexpr std::uint64_t kCapsLockFlag = 0x10000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kOptionFlag = 0x80000;
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kSecondaryFnFlag = 0x800000;
// Every bit from Caps Lock up: what "exactly these modifiers" compares.
inline constexpr std::uint64_t kDeviceIndependentFlagsMask = 0xFFFF0000;

// Virtual key codes needed by name.
inline constexpr std::uint16_t kVirtualKeyA = 0;
inline constexpr std::uint16_t kVirtualKeyF = 3;
inline constexpr std::uint16_t kVirtualKeyQ = 12;
inline constexpr std::uint16_t kVirtualKeySpace = 49;
inline constexpr std::uint16_t kVirtualKeyEscape = 53;
inline constexpr std::uint16_t kVirtualKeyRightCommand = 54;
inline constexpr std::uint16_t kVirtualKeyCommand = 55;
inline constexpr std::uint16_t kVirtualKeyShift = 56;
inline constexpr std::uint16_t kVirtualKeyCapsLock = 57;
inline constexpr std::uint16_t kVirtualKeyOption = 58;
inline constexpr std::uint16_t kVirtualKeyControl = 59;
inline constexpr std::uint16_t kVirtualKeyRightShift = 60;
inline constexpr std::uint16_t kVirtualKeyRightOption = 61;
inline constexpr std::uint16_t kVirtualKeyRightControl = 62;
inline constexpr std::uint16_t kVirtualKeyFn = 63;
inline constexpr std::uint16_t kVirtualKeyLang2 = 102;
inline constexpr std::uint16_t kVirtualKeyF11 = 103;
inline constexpr std::uint16_t kVirtualKeyLang1 = 104;  // the Korean/English key

// The viewer's W3C `code` (KeyA, ShiftLeft, ...) to a virtual key code.
std::optional<std::uint16_t> w3cToMacKeyCode(std::string_view code);

// Number of codes the map knows.
std::size_t w3cKeyMapSize();

// The inverse: the W3C `code` of a virtual key code, empty when the map has none. 104 reads
// "Lang1" (the map's second name for it, "KanaMode", is never produced).
std::string_view macKeyCodeToW3c(std::uint16_t virtualKey);

// Modifier keys: right Command, Command, Shift, Option, Control, right Shift, right Option,
// right Control, Fn. CapsLock and NumLock are ordinary keys.
bool isModifierVirtualKeyCode(std::uint16_t virtualKey);

// The flag that a held modifier key sets; 0 for other keys.
std::uint64_t flagsForHeldModifier(std::uint16_t virtualKey);

}  // namespace quorvex::keyboard
