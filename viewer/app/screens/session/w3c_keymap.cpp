#include "viewer/app/screens/session/w3c_keymap.hpp"

#include <QKeyEvent>
#include <array>

namespace quorvex::viewer {

namespace {

// X11 key codes (evdev + 8) of the physical keys; the same on every layout.
constexpr std::array<quint32, 10> kMainRowDigitKeycodes = {19, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // 0, 1 … 9
constexpr std::array<quint32, 10> kKeypadDigitKeycodes = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};   // KP0 … KP9
constexpr quint32 kBackspaceKeycode = 22;
constexpr quint32 kDeleteKeycode = 119;
constexpr quint32 kKeypadDeleteKeycode = 91;
constexpr quint32 kEscapeKeycode = 9;

enum class PadKey { none, backspace, escape };

struct PhysicalKey {
  std::optional<int> digit;
  PadKey pad = PadKey::none;
};

PhysicalKey fromScanCode(quint32 scanCode) {
  for (int digit = 0; digit < 10; ++digit) {
    if (scanCode == kMainRowDigitKeycodes[digit] || scanCode == kKeypadDigitKeycodes[digit]) return {digit};
  }
  if (scanCode == kBackspaceKeycode || scanCode == kDeleteKeycode || scanCode == kKeypadDeleteKeycode) {
    return {std::nullopt, PadKey::backspace};
  }
  if (scanCode == kEscapeKeycode) return {std::nullopt, PadKey::escape};
  return {};
}

// Where no physical code is known (synthesised events), the logical key stands in.
PhysicalKey fromQtKey(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return {key - Qt::Key_0};
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return {std::nullopt, PadKey::backspace};
  if (key == Qt::Key_Escape) return {std::nullopt, PadKey::escape};
  return {};
}

}  // namespace

std::optional<std::string> extractPinPadAction(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return std::nullopt;
  const PhysicalKey key = event.nativeScanCode() != 0 ? fromScanCode(event.nativeScanCode()) : fromQtKey(event.key());
  const bool repeat = event.isAutoRepeat();
  if (key.digit) {
    if (repeat) return std::nullopt;
    return std::string(1, char('0' + *key.digit));
  }
  if (key.pad == PadKey::backspace) return std::string(kPinPadBackspace);
  if (key.pad == PadKey::escape && !repeat) return std::string(kPinPadEscape);
  return std::nullopt;
}

}  // namespace quorvex::viewer
