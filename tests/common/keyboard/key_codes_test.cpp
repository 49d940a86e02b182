// The shared key vocabulary: the W3C table exactly as the host has always replayed it, its
// inverse for the viewer, and the physical (evdev) keys that produce each code.
#include "common/keyboard/mac_key_codes.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/keyboard/evdev_key_codes.hpp"
#include "common/keyboard/input_source_service.hpp"

namespace quorvex::keyboard {
namespace {

// Written out by hand, independent of the table in the library: code and virtual key code.
const std::vector<std::pair<std::string, int>> kExpectedTable = {
    {"Escape", 53}, {"Enter", 36}, {"NumpadEnter", 76}, {"Tab", 48}, {"Space", 49}, {"Backspace", 51},
    {"Delete", 117}, {"Insert", 114}, {"ArrowLeft", 123}, {"ArrowRight", 124}, {"ArrowDown", 125},
    {"ArrowUp", 126}, {"Home", 115}, {"End", 119}, {"PageUp", 116}, {"PageDown", 121},
    {"KeyA", 0}, {"KeyS", 1}, {"KeyD", 2}, {"KeyF", 3}, {"KeyH", 4}, {"KeyG", 5}, {"KeyZ", 6},
    {"KeyX", 7}, {"KeyC", 8}, {"KeyV", 9}, {"KeyB", 11}, {"KeyQ", 12}, {"KeyW", 13}, {"KeyE", 14},
    {"KeyR", 15}, {"KeyY", 16}, {"KeyT", 17}, {"KeyO", 31}, {"KeyU", 32}, {"KeyI", 34}, {"KeyP", 35},
    {"KeyL", 37}, {"KeyJ", 38}, {"KeyK", 40}, {"KeyN", 45}, {"KeyM", 46},
    {"Digit1", 18}, {"Digit2", 19}, {"Digit3", 20}, {"Digit4", 21}, {"Digit6", 22}, {"Digit5", 23},
    {"Digit9", 25}, {"Digit7", 26}, {"Digit8", 28}, {"Digit0", 29},
    {"Equal", 24}, {"Minus", 27}, {"BracketRight", 30}, {"BracketLeft", 33}, {"Quote", 39},
    {"Semicolon", 41}, {"Backslash", 42}, {"Comma", 43}, {"Slash", 44}, {"Period", 47},
    {"Backquote", 50}, {"IntlBackslash", 10}, {"IntlYen", 93},
    {"MetaLeft", 55}, {"MetaRight", 54}, {"ShiftLeft", 56}, {"ShiftRight", 60}, {"AltLeft", 58},
    {"AltRight", 61}, {"ControlLeft", 59}, {"ControlRight", 62}, {"CapsLock", 57}, {"Fn", 63},
    {"NumLock", 71},
    {"Lang1", 104}, {"KanaMode", 104}, {"Lang2", 102},
    {"F1", 122}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96}, {"F6", 97}, {"F7", 98},
    {"F8", 100}, {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111}, {"F13", 105}, {"F14", 107},
    {"F15", 113}, {"F16", 106}, {"F17", 64}, {"F18", 79}, {"F19", 80}, {"F20", 90},
    {"Numpad0", 82}, {"Numpad1", 83}, {"Numpad2", 84}, {"Numpad3", 85}, {"Numpad4", 86},
    {"Numpad5", 87}, {"Numpad6", 88}, {"Numpad7", 89}, {"Numpad8", 91}, {"Numpad9", 92},
    {"NumpadDecimal", 65}, {"NumpadMultiply", 67}, {"NumpadAdd", 69}, {"NumpadDivide", 75},
    {"NumpadSubtract", 78}, {"NumpadEqual", 81},
};

// Equal sizes together with a match for each expected entry leave no room for an extra one in the
// library's table.
TEST(MacKeyCodes, TheW3cTableHasExactlyTheExpectedEntries) {
  // Guards the handwritten list itself: the other tests loop over it too, and a lost row would
  // quietly shrink what they cover.
  ASSERT_EQ(kExpectedTable.size(), 115u);
  EXPECT_EQ(w3cKeyMapSize(), kExpectedTable.size());
  for (const auto& [code, virtualKey] : kExpectedTable) {
    // Compares optionals, not bare numbers, because 0 is a real key code (KeyA) and must not pass
    // for a missing entry.
    EXPECT_EQ(w3cToMacKeyCode(code), std::optional<std::uint16_t>(virtualKey)) << code;
  }
  // "keya" shows that the lookup is case-sensitive, and the empty string that it finds nothing
  // instead of failing.
  for (const char* unmapped : {"PrintScreen", "ContextMenu", "IntlRo", "keya", ""}) {
    EXPECT_FALSE(w3cToMacKeyCode(unmapped)) << unmapped;
  }
}

// Goes from key code back to name for the same list, so the two directions cannot drift apart
// unnoticed.
TEST(MacKeyCodes, TheViewersMapIsTheExactInverse) {
  std::set<int> virtualKeys;
  for (const auto& [code, virtualKey] : kExpectedTable) {
    virtualKeys.insert(virtualKey);
    // KanaMode and Lang1 share key code 104, and the inverse can return just one name for it, so
    // this row cannot make the round trip.
    if (code == "KanaMode") continue;
    EXPECT_EQ(macKeyCodeToW3c(static_cast<std::uint16_t>(virtualKey)), code) << virtualKey;
  }
  // One fewer than the 115 rows, because 104 occurs twice. Any other duplicate in the list would
  // lower the number further and fail here.
  EXPECT_EQ(virtualKeys.size(), 114u);
  EXPECT_EQ(macKeyCodeToW3c(104), "Lang1") << "the Korean/English key is never KanaMode";
  // Gaps inside the table's range and values beyond it both give an empty name. 94 and 110 are
  // among them although physical keys do produce them, as the evdev cases below show.
  for (int unmapped : {52, 66, 68, 70, 72, 94, 95, 108, 110, 112, 127, 0xFFFF}) {
    EXPECT_EQ(macKeyCodeToW3c(static_cast<std::uint16_t>(unmapped)), "") << unmapped;
  }
}

TEST(EvdevKeyCodes, PhysicalKeysReadAsAMacWouldReportThem) {
  // virtualKey is optional because KEY_A maps to 0, so zero cannot stand for "no key". An empty
  // code means that the key has no W3C name, whether or not it has a key code.
  const struct {
    const char* name;
    std::uint32_t evdev;
    std::optional<std::uint16_t> virtualKey;
    const char* code;
  } cases[] = {
      {"A", KEY_A, 0, "KeyA"},
      {"left Shift", KEY_LEFTSHIFT, 56, "ShiftLeft"},
      {"left Super is Command", KEY_LEFTMETA, 55, "MetaLeft"},
      {"right Super is right Command", KEY_RIGHTMETA, 54, "MetaRight"},
      {"left Alt is Option", KEY_LEFTALT, 58, "AltLeft"},
      {"right Control", KEY_RIGHTCTRL, 62, "ControlRight"},
      {"Hangul is the Korean/English key", KEY_HANGEUL, 104, "Lang1"},
      {"Hanja", KEY_HANJA, 102, "Lang2"},
      {"Caps Lock", KEY_CAPSLOCK, 57, "CapsLock"},
      {"Menu has a key code but no name", KEY_COMPOSE, 110, ""},
      {"Print Screen is F13", KEY_SYSRQ, 105, "F13"},
      {"Scroll Lock is F14", KEY_SCROLLLOCK, 107, "F14"},
      {"Pause is F15", KEY_PAUSE, 113, "F15"},
      {"ISO key left of Z", KEY_102ND, 10, "IntlBackslash"},
      {"Japanese Ro has no name", KEY_RO, 94, ""},
      {"keypad Enter", KEY_KPENTER, 76, "NumpadEnter"},
      {"volume up is no key to a Mac", KEY_VOLUMEUP, std::nullopt, ""},
      {"power", KEY_POWER, std::nullopt, ""},
  };
  // Runs both steps in turn, evdev to Mac key code and then to W3C name: KEY_SYSRQ gives 105, and
  // 105 gives "F13".
  for (const auto& c : cases) {
    const auto virtualKey = macKeyCodeForEvdevCode(c.evdev);
    EXPECT_EQ(virtualKey, c.virtualKey) << c.name;
    // Without a key code there is nothing to look up, and dereferencing the empty optional would
    // be undefined. The empty code in those rows is not compared.
    if (virtualKey) {
      EXPECT_EQ(macKeyCodeToW3c(*virtualKey), c.code) << c.name;
    }
  }
}

// Works backwards from what the evdev mapping can produce: it collects each reachable key code
// first, then looks for the expected ones among them.
TEST(EvdevKeyCodes, EveryCodeOfTheTableHasAPhysicalKey) {
  std::map<std::uint16_t, int> reachable;
  // KEY_MAX is itself a valid code, hence the inclusive bound. Numbers with no key assigned are
  // passed in as well and have to come back empty or with a code.
  for (std::uint32_t evdev = 0; evdev <= KEY_MAX; ++evdev) {
    // The condition tests whether a value is present, not the value, so KEY_A with its key code 0
    // is still counted.
    if (const auto virtualKey = macKeyCodeForEvdevCode(evdev)) ++reachable[*virtualKey];
  }
  for (const auto& [code, virtualKey] : kExpectedTable) {
    // Asks only whether the key code was reached, so several physical keys may share one. Lang1
    // and KanaMode are both satisfied by 104.
    EXPECT_TRUE(reachable.count(static_cast<std::uint16_t>(virtualKey))) << code << " cannot be typed";
  }
}

TEST(KoreanSourceId, KoreanOrHangulInAnyCase) {
  // The word may stand anywhere in the id and in either case, which covers XKB layout names as
  // well as macOS input source ids.
  for (const char* korean : {"Korean", "korean (101/104-key compatible)", "hangul", "com.apple.inputmethod.Korean.2SetKorean"}) {
    EXPECT_TRUE(isKoreanSourceId(korean)) << korean;
  }
  // The empty id counts as not Korean, so a caller with no source id gets a plain false.
  for (const char* other : {"", "English (US)", "xkb:us::eng", "anthy"}) EXPECT_FALSE(isKoreanSourceId(other)) << other;
}

}  // namespace
}  // namespace quorvex::keyboard
