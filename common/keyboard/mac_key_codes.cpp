/*
 * Translates between W3C key names and Mac virtual key codes, and sorts out which codes are
 * modifiers. A single table feeds both directions: the reverse map is derived from it on first
 * use, so an entry added there serves both lookups. The modifier functions don't consult the
 * table; their two switches list the same nine keys and have to be changed together.
 */
#include "mac_key_codes.hpp"

#include <string>
#include <unordered_map>

namespace quorvex::keyboard {
namespace {

using KeyTable = std::unordered_map<std::string_view, std::uint16_t>;

const KeyTable& w3cKeyTable() {
  // Built once, on the first call. The keys are views of string literals, which live as long as
  // the program, so nothing is copied.
  static const KeyTable table = {
      // editing and navigation
      {"Escape", 53}, {"Enter", 36}, {"NumpadEnter", 76}, {"Tab", 48}, {"Space", 49},
      {"Backspace", 51}, {"Delete", 117}, {"Insert", 114}, {"ArrowLeft", 123},
      {"ArrowRight", 124}, {"ArrowDown", 125}, {"ArrowUp", 126}, {"Home", 115}, {"End", 119},
      {"PageUp", 116}, {"PageDown", 121},
      // letters
      {"KeyA", 0}, {"KeyS", 1}, {"KeyD", 2}, {"KeyF", 3}, {"KeyH", 4}, {"KeyG", 5},
      {"KeyZ", 6}, {"KeyX", 7}, {"KeyC", 8}, {"KeyV", 9}, {"KeyB", 11}, {"KeyQ", 12},
      {"KeyW", 13}, {"KeyE", 14}, {"KeyR", 15}, {"KeyY", 16}, {"KeyT", 17}, {"KeyO", 31},
      {"KeyU", 32}, {"KeyI", 34}, {"KeyP", 35}, {"KeyL", 37}, {"KeyJ", 38}, {"KeyK", 40},
      {"KeyN", 45}, {"KeyM", 46},
      // digits
      {"Digit1", 18}, {"Digit2", 19}, {"Digit3", 20}, {"Digit4", 21}, {"Digit6", 22},
      {"Digit5", 23}, {"Digit9", 25}, {"Digit7", 26}, {"Digit8", 28}, {"Digit0", 29},
      // punctuation
      {"Equal", 24}, {"Minus", 27}, {"BracketRight", 30}, {"BracketLeft", 33}, {"Quote", 39},
      {"Semicolon", 41}, {"Backslash", 42}, {"Comma", 43}, {"Slash", 44}, {"Period", 47},
      {"Backquote", 50}, {"IntlBackslash", 10}, {"IntlYen", 93},
      // modifiers and locks
      {"MetaLeft", 55}, {"MetaRight", 54}, {"ShiftLeft", 56}, {"ShiftRight", 60},
      {"AltLeft", 58}, {"AltRight", 61}, {"ControlLeft", 59}, {"ControlRight", 62},
      {"CapsLock", 57}, {"Fn", 63}, {"NumLock", 71},
      // input-method keys
      {"Lang1", 104}, {"KanaMode", 104}, {"Lang2", 102},
      // function keys
      {"F1", 122}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96}, {"F6", 97}, {"F7", 98},
      {"F8", 100}, {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111}, {"F13", 105},
      {"F14", 107}, {"F15", 113}, {"F16", 106}, {"F17", 64}, {"F18", 79}, {"F19", 80},
      {"F20", 90},
      // numeric keypad
      {"Numpad0", 82}, {"Numpad1", 83}, {"Numpad2", 84}, {"Numpad3", 85}, {"Numpad4", 86},
      {"Numpad5", 87}, {"Numpad6", 88}, {"Numpad7", 89}, {"Numpad8", 91}, {"Numpad9", 92},
      {"NumpadDecimal", 65}, {"NumpadMultiply", 67}, {"NumpadAdd", 69}, {"NumpadDivide", 75},
      {"NumpadSubtract", 78}, {"NumpadEqual", 81},
  };
  return table;
}

}  // namespace

// An unknown name gives nullopt rather than 0, because 0 is a real key code: KeyA.
std::optional<std::uint16_t> w3cToMacKeyCode(std::string_view code) {
  const auto& table = w3cKeyTable();
  const auto found = table.find(code);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// Counts names, not distinct codes: Lang1 and KanaMode share 104 yet count as two.
std::size_t w3cKeyMapSize() { return w3cKeyTable().size(); }

std::string_view macKeyCodeToW3c(std::uint16_t virtualKey) {
  static const auto inverse = [] {
    std::unordered_map<std::uint16_t, std::string_view> table;
    for (const auto& [code, key] : w3cKeyTable()) {
      // Lang1 and KanaMode both map to 104, and emplace keeps whichever comes first in an
      // unspecified order. Skipping KanaMode makes 104 read back as Lang1 every time; another name
      // sharing a code would need the same treatment.
      if (code != "KanaMode") table.emplace(key, code);
    }
    return table;
  }();
  const auto found = inverse.find(virtualKey);
  // An empty view means the code has no name. Otherwise the view points at a literal and stays
  // valid.
  return found == inverse.end() ? std::string_view() : found->second;
}

// Caps Lock is not counted here, though the table names it.
bool isModifierVirtualKeyCode(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case kVirtualKeyRightCommand:
    case kVirtualKeyCommand:
    case kVirtualKeyShift:
    case kVirtualKeyOption:
    case kVirtualKeyControl:
    case kVirtualKeyRightShift:
    case kVirtualKeyRightOption:
    case kVirtualKeyRightControl:
    case kVirtualKeyFn:
      return true;
    default:
      return false;
  }
}

// Left and right keys give the same flag, so the flag can't tell which side is held, or whether
// both are. Other keys give 0, which changes nothing when ORed into a set of flags.
std::uint64_t flagsForHeldModifier(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case kVirtualKeyCommand:
    case kVirtualKeyRightCommand:
      return kCommandFlag;
    case kVirtualKeyShift:
    case kVirtualKeyRightShift:
      return kShiftFlag;
    case kVirtualKeyOption:
    case kVirtualKeyRightOption:
      return kOptionFlag;
    case kVirtualKeyControl:
    case kVirtualKeyRightControl:
      return kControlFlag;
    case kVirtualKeyFn:
      return kSecondaryFnFlag;
    default:
      return 0;
  }
}

}  // namespace quorvex::keyboard
