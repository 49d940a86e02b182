/*
 * Replays key, text, pointer and wheel input on an X display through the XTest extension. Without
 * a display or XTest, display_ stays null and the posting methods return at once. Ordinary keys,
 * mouse events and scrolling first press the modifiers their flags ask for, then release them once
 * keysDown_ and buttonsDown_ are both empty. Text takes another path: each character is bound to a
 * spare keycode found at construction and tapped there, so the keymap needs no key for it.
 */
#include "xtest_input_event_poster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "host/input/key_map.hpp"
#include "host/input/platform/x11_key_symbols.hpp"

namespace quorvex::host {
namespace {

constexpr std::size_t kMaxSpareKeycodes = 24;

struct FlagModifier {
  std::uint64_t flag;
  KeySym keysym;
};

// The X modifier key that gives each flag.
constexpr FlagModifier kFlagModifiers[] = {
    {kCommandFlag, XK_Super_L},
    {kShiftFlag, XK_Shift_L},
    {kOptionFlag, XK_Alt_L},
    {kControlFlag, XK_Control_L},
};

unsigned xButton(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return 3;
    case MouseButton::middle:
      return 2;
    case MouseButton::left:
      break;
  }
  return 1;
}

// Rounds to the nearest pixel with halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
int toPixel(double coordinate) { return static_cast<int>(std::lround(coordinate)); }

}  // namespace

XTestInputEventPoster::XTestInputEventPoster(const std::optional<std::string>& displayName) {
  // A null name makes Xlib take the display from the DISPLAY environment variable.
  display_ = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
  if (display_ == nullptr) return;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return;
  }
  findSpareKeycodes();
}

XTestInputEventPoster::~XTestInputEventPoster() {
  if (display_ == nullptr) return;
  for (const auto& [keycode, flag] : syntheticModifiers_) XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  // Give the spare keycodes back empty.
  for (const unsigned keycode : spareKeycodes_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, none, 1);
  }
  XSync(display_, False);
  XCloseDisplay(display_);
}

void XTestInputEventPoster::flush() { XFlush(display_); }

// Returns 0 when the virtual key has no keysym or the keymap has no key for it. X keycodes start
// at 8, so 0 is free to mean "drop this event".
unsigned XTestInputEventPoster::keycodeForVirtualKey(std::uint16_t virtualKey) const {
  const KeySym keysym = keysymForVirtualKey(virtualKey);
  if (keysym == NoSymbol) return 0;
  return XKeysymToKeycode(display_, keysym);
}

// Brings the synthetic modifiers in line with flags before an event. If flags ask for Shift and
// Control while the viewer holds Shift, only Control is pressed. A modifier the viewer holds is
// left down even when flags omit it. Pass 0 as eventKeycode for pointer events, which have no key
// of their own.
void XTestInputEventPoster::applyFlags(std::uint64_t flags, unsigned eventKeycode) {
  for (const auto& modifier : kFlagModifiers) {
    const unsigned keycode = XKeysymToKeycode(display_, modifier.keysym);
    // When the event's own key is a modifier, the event itself must press or release it, not this
    // loop.
    if (keycode == 0 || keycode == eventKeycode) continue;
    const bool wanted = (flags & modifier.flag) != 0;
    // Compared by flag, not keycode, so another key that gives the same flag also counts as held.
    const bool held = std::any_of(heldModifiers_.begin(), heldModifiers_.end(),
                                  [&](const auto& entry) { return entry.second == modifier.flag; });
    const bool synthetic = syntheticModifiers_.count(keycode) != 0;
    if (wanted && !held && !synthetic) {
      XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
      syntheticModifiers_[keycode] = modifier.flag;
    } else if (!wanted && synthetic) {
      XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
      syntheticModifiers_.erase(keycode);
    }
  }
}

void XTestInputEventPoster::releaseSyntheticModifiersWhenIdle() {
  // For a Control+C tap, the C press keeps keysDown_ filled and Control stays down; the C release
  // empties the set and Control goes up after it. Callers therefore update both sets before
  // calling this.
  if (!keysDown_.empty() || !buttonsDown_.empty()) return;
  for (const auto& [keycode, flag] : syntheticModifiers_) XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  syntheticModifiers_.clear();
}

void XTestInputEventPoster::postKey(std::uint16_t virtualKey, bool down, std::uint64_t flags, bool) {
  if (display_ == nullptr) return;
  const unsigned keycode = keycodeForVirtualKey(virtualKey);
  if (keycode == 0) return;
  applyFlags(flags, keycode);
  // A repeated key-down is simply another press: X reports it as auto-repeat.
  XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
  if (down) {
    keysDown_.insert(keycode);
  } else {
    keysDown_.erase(keycode);
  }
  releaseSyntheticModifiersWhenIdle();
  flush();
}

void XTestInputEventPoster::postModifierKey(std::uint16_t virtualKey, bool down, std::uint64_t) {
  if (display_ == nullptr) return;
  const unsigned keycode = keycodeForVirtualKey(virtualKey);
  if (keycode == 0) return;
  if (down) {
    // Already pressed for an event's flags: the viewer now holds it for real.
    syntheticModifiers_.erase(keycode);
    heldModifiers_[keycode] = flagsForHeldModifier(virtualKey);
  } else {
    heldModifiers_.erase(keycode);
  }
  XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
  flush();
}

void XTestInputEventPoster::findSpareKeycodes() {
  int minKeycode = 0, maxKeycode = 0;
  XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
  int symbolsPerKeycode = 0;
  // Both ends are inclusive: keycodes 8 to 255 make 248 entries, and index 247 is keycode 255.
  const int count = maxKeycode - minKeycode + 1;
  KeySym* mapping = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode), count, &symbolsPerKeycode);
  if (mapping == nullptr) return;
  // From the top: low keycodes belong to real keys even where the keymap leaves them empty.
  for (int index = count - 1; index >= 0 && spareKeycodes_.size() < kMaxSpareKeycodes; --index) {
    // The mapping is one flat array with symbolsPerKeycode entries for each keycode in turn.
    const KeySym* symbols = mapping + static_cast<std::ptrdiff_t>(index) * symbolsPerKeycode;
    const bool empty = std::all_of(symbols, symbols + symbolsPerKeycode, [](KeySym s) { return s == NoSymbol; });
    if (empty) spareKeycodes_.push_back(static_cast<unsigned>(minKeycode + index));
  }
  XFree(mapping);
}

void XTestInputEventPoster::typeCodePoint(char32_t codePoint) {
  const KeySym keysym = keysymForCodePoint(codePoint);
  // With no spare keycode the character is dropped, since there is nothing to bind it to.
  if (keysym == NoSymbol || spareKeycodes_.empty()) return;
  const unsigned keycode = spareKeycodes_[nextSpare_];
  // Rotates through the pool so that a keycode is rebound as late as possible; a client still
  // handling an earlier character could otherwise look it up under the new binding.
  nextSpare_ = (nextSpare_ + 1) % spareKeycodes_.size();
  // The same keysym on both levels, so a held Shift does not change the character.
  KeySym symbols[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, symbols, 1);
  // Waits until the server has processed the new binding before the key is tapped.
  XSync(display_, False);
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  XSync(display_, False);
}

void XTestInputEventPoster::postUnicodeText(std::u16string_view units) {
  if (display_ == nullptr) return;
  utf16_.feed(units, [this](char32_t codePoint) { typeCodePoint(codePoint); });
}

void XTestInputEventPoster::moveTo(DesktopPoint point) {
  // Screen -1 means the screen the pointer is currently on.
  XTestFakeMotionEvent(display_, -1, toPixel(point.x), toPixel(point.y), CurrentTime);
}

void XTestInputEventPoster::postMouse(MouseEventKind kind, MouseButton button, DesktopPoint point,
                                      std::optional<std::int64_t>, std::uint64_t flags) {
  if (display_ == nullptr) return;
  // X counts double clicks by timing in the client, so the click state has no X field.
  applyFlags(flags, 0);
  // The pointer moves first so that a press or release lands at the point. Plain moves and drags
  // need nothing more, as a drag is just motion with a button already down.
  moveTo(point);
  const unsigned xbutton = xButton(button);
  if (kind == MouseEventKind::down) {
    XTestFakeButtonEvent(display_, xbutton, True, CurrentTime);
    buttonsDown_.insert(xbutton);
  } else if (kind == MouseEventKind::up) {
    XTestFakeButtonEvent(display_, xbutton, False, CurrentTime);
    buttonsDown_.erase(xbutton);
  }
  releaseSyntheticModifiersWhenIdle();
  flush();
}

void XTestInputEventPoster::clickButton(unsigned button, int count) {
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
}

void XTestInputEventPoster::postScroll(ScrollUnits units, std::int32_t vertical, std::int32_t horizontal,
                                       DesktopPoint point, std::uint64_t flags) {
  if (display_ == nullptr) return;
  auto wheelClicks = [&](std::int32_t delta, int& remainder) -> int {
    // Line deltas are already whole clicks, so they are only limited and leave the pixel remainder
    // alone.
    if (units == ScrollUnits::line) return std::clamp<std::int64_t>(delta, -kMaxWheelClicksPerEvent, kMaxWheelClicksPerEvent);
    // Keep the pixels that do not make a whole click; a change of direction starts afresh.
    if ((remainder > 0 && delta < 0) || (remainder < 0 && delta > 0)) remainder = 0;
    // The sum is taken in 64 bits so a delta near the 32-bit limit cannot overflow. Whatever
    // exceeds the click limit is discarded, not carried over.
    const std::int64_t total = std::clamp<std::int64_t>(static_cast<std::int64_t>(remainder) + delta,
                                                        -std::int64_t{kPixelsPerWheelClick} * kMaxWheelClicksPerEvent,
                                                        std::int64_t{kPixelsPerWheelClick} * kMaxWheelClicksPerEvent);
    const auto clicks = static_cast<int>(total / kPixelsPerWheelClick);
    // Division truncates towards zero, so the remainder keeps the sign of the motion. If a click
    // were 10 pixels, 25 would give 2 clicks and leave 5, and a following 5 would complete a
    // third.
    remainder = static_cast<int>(total - std::int64_t{clicks} * kPixelsPerWheelClick);
    return clicks;
  };
  const int verticalClicks = wheelClicks(vertical, verticalPixelRemainder_);
  const int horizontalClicks = wheelClicks(horizontal, horizontalPixelRemainder_);
  // Motion too small for a click ends here without touching pointer or modifiers; its pixels are
  // already stored in the remainders.
  if (verticalClicks == 0 && horizontalClicks == 0) return;
  applyFlags(flags, 0);
  moveTo(point);
  // Buttons 4/5 scroll up/down, 6/7 left/right; positive wheel values scroll up and left.
  clickButton(verticalClicks > 0 ? 4 : 5, std::abs(verticalClicks));
  // An axis with zero clicks also picks a button here, but clickButton then posts nothing.
  clickButton(horizontalClicks > 0 ? 6 : 7, std::abs(horizontalClicks));
  releaseSyntheticModifiersWhenIdle();
  flush();
}

}  // namespace quorvex::host
