#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "viewer/runner/key_capture.hpp"

typedef struct _XDisplay Display;

namespace quorvex::viewer {

// Reads the X server's key presses and releases ahead of Qt's widgets and hands them to the
// key capture, which decides whether the widgets see them. The physical key is the X keycode
// (evdev code + 8); a key whose symbol is Hangul or Hangul_Hanja in the current layout (the
// Korean layouts' right Alt and right Control options) counts as the Korean/English key or
// the Hanja key wherever it sits. While the guard is engaged, Caps Lock leaves the local
// lock state as it was: on the remote side it switches the language.
class X11KeyEventFilter final : public QAbstractNativeEventFilter {
 public:
  X11KeyEventFilter(KeyCapture& capture, QWidget& window);
  ~X11KeyEventFilter() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // macOS modifier flags for an X modifier state (Shift, Lock, Control, Mod1 = Alt,
  // Mod4 = Super).
  static std::uint64_t flagsForX11State(std::uint16_t state);

 private:
  std::optional<std::uint16_t> macKeyCode(std::uint8_t keycode, std::uint16_t state) const;
  void keepCapsLockState(bool lockedBefore);
  void scheduleReleaseFlush();

  KeyCapture& capture_;
  QPointer<QWidget> window_;
  Display* display_ = nullptr;
  std::optional<bool> capsLockedBeforePress_;
  bool flushScheduled_ = false;
  QObject flushContext_;
};

}  // namespace quorvex::viewer
