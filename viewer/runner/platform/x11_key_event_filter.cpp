/*
 * Turns raw xcb key events into Mac key codes and flags, hands them to the key capture and returns
 * its verdict to Qt, where true keeps the event from the widgets. Afterwards a swallowed Caps Lock
 * has the earlier lock state put back, and a release the capture holds is flushed from a zero
 * timer.
 */
#include "x11_key_event_filter.hpp"

#include <QGuiApplication>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "common/keyboard/evdev_key_codes.hpp"
#include "common/keyboard/mac_key_codes.hpp"

namespace quorvex::viewer {
namespace {

constexpr std::uint8_t kEvdevKeycodeOffset = 8;

}  // namespace

X11KeyEventFilter::X11KeyEventFilter(KeyCapture& capture, QWidget& window) : capture_(capture), window_(&window) {
  // Qt offers this interface only on X11; elsewhere display_ stays null, which skips the symbol
  // lookup and the lock reset.
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) display_ = x11->display();
}

X11KeyEventFilter::~X11KeyEventFilter() = default;

std::uint64_t X11KeyEventFilter::flagsForX11State(std::uint16_t state) {
  std::uint64_t flags = 0;
  if (state & XCB_MOD_MASK_LOCK) flags |= keyboard::kCapsLockFlag;
  if (state & XCB_MOD_MASK_SHIFT) flags |= keyboard::kShiftFlag;
  if (state & XCB_MOD_MASK_CONTROL) flags |= keyboard::kControlFlag;
  if (state & XCB_MOD_MASK_1) flags |= keyboard::kOptionFlag;
  if (state & XCB_MOD_MASK_4) flags |= keyboard::kCommandFlag;
  return flags;
}

std::optional<std::uint16_t> X11KeyEventFilter::macKeyCode(std::uint8_t keycode, std::uint16_t state) const {
  if (display_ != nullptr) {
    // Level 0 is the unshifted symbol; the layout group comes from the event's own state.
    const KeySym symbol = XkbKeycodeToKeysym(display_, keycode, XkbGroupForCoreState(state), 0);
    if (symbol == XK_Hangul) return keyboard::kVirtualKeyLang1;
    if (symbol == XK_Hangul_Hanja) return keyboard::kVirtualKeyLang2;
  }
  // Below 8 the difference would be negative. Keycode 38 gives evdev code 30, the A key.
  if (keycode < kEvdevKeycodeOffset) return std::nullopt;
  return keyboard::macKeyCodeForEvdevCode(keycode - kEvdevKeycodeOffset);
}

bool X11KeyEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || window_.isNull()) return false;
  const auto* generic = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client, so 0x82 still counts as a key press (2).
  const std::uint8_t type = generic->response_type & 0x7F;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  // Press and release events share one layout.
  const auto* key = static_cast<const xcb_key_press_event_t*>(message);

  // Keys a Mac has no key code for (media keys) stay with the widgets, as on a Mac.
  const auto keyCode = macKeyCode(key->detail, key->state);
  if (!keyCode) return false;

  const bool pressed = type == XCB_KEY_PRESS;
  const bool inOtherWindow = key->event != static_cast<xcb_window_t>(window_->winId());
  const bool swallow = capture_.handle(PhysicalKeyEvent{pressed, *keyCode, flagsForX11State(key->state), key->time,
                                                        inOtherWindow});
  if (capture_.holdsRelease()) scheduleReleaseFlush();

  if (*keyCode == keyboard::kVirtualKeyCapsLock && swallow) {
    // An event's state is the one just before it, so the press tells which lock state to keep. The
    // lock can change on press or on release, so both put it back.
    if (pressed) capsLockedBeforePress_ = (key->state & XCB_MOD_MASK_LOCK) != 0;
    if (capsLockedBeforePress_) keepCapsLockState(*capsLockedBeforePress_);
    if (!pressed) capsLockedBeforePress_.reset();
  }
  return swallow;
}

void X11KeyEventFilter::keepCapsLockState(bool lockedBefore) {
  if (display_ == nullptr) return;
  // The first LockMask limits the change to Caps Lock, leaving Num Lock alone; the flush sends the
  // request now instead of leaving it in Xlib's buffer.
  XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, lockedBefore ? LockMask : 0);
  XFlush(display_);
}

void X11KeyEventFilter::scheduleReleaseFlush() {
  if (flushScheduled_) return;
  flushScheduled_ = true;
  // Runs after the events already read from the server, so the press of an auto-repeat
  // pair is seen before the release is passed on.
  QTimer::singleShot(0, &flushContext_, [this] {
    flushScheduled_ = false;
    capture_.flushHeldRelease();
  });
}

}  // namespace quorvex::viewer
