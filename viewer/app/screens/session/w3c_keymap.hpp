#pragma once

#include <optional>
#include <string>

class QKeyEvent;

namespace quorvex::viewer {

inline constexpr const char* kPinPadBackspace = "backspace";
inline constexpr const char* kPinPadEscape = "escape";

// The PIN entry's reading of a key, by physical key: a digit of the main row or the keypad
// ("0" to "9", on key-down only), "backspace" (Backspace or Delete, also on key-repeat),
// "escape" (key-down only), or nothing for every other key and every key-up.
std::optional<std::string> extractPinPadAction(const QKeyEvent& event);

}  // namespace quorvex::viewer
