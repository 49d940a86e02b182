#include "mutter_input_event_poster.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>

#include <QString>

#include <X11/keysym.h>

#include "common/keyboard/evdev_key_codes.hpp"
#include "host/input/key_map.hpp"
#include "host/input/platform/x11_key_symbols.hpp"

namespace quorvex::host {
namespace {

struct FlagModifier {
  std::uint64_t flag;
  std::uint32_t evdevCode;
};

// The modifier key that gives each flag.
constexpr FlagModifier kFlagModifiers[] = {
    {kCommandFlag, KEY_LEFTMETA},
    {kShiftFlag, KEY_LEFTSHIFT},
    {kOptionFlag, KEY_LEFTALT},
    {kControlFlag, KEY_LEFTCTRL},
};

// NotifyPointerAxisDiscrete's axes, and NotifyPointerAxis's source flag for motion that is
// neither a wheel nor fingers (no kinetic scrolling follows it).
constexpr std::uint32_t kVerticalAxis = 0;
constexpr std::uint32_t kHorizontalAxis = 1;
constexpr std::uint32_t kAxisSourceContinuous = 8;

std::int32_t evdevButton(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return BTN_RIGHT;
    case MouseButton::middle:
      return BTN_MIDDLE;
    case MouseButton::left:
      break;
  }
  return BTN_LEFT;
}

}  // namespace

MutterInputEventPoster::MutterInputEventPoster(std::shared_ptr<MutterRemoteDesktopSession> session)
    : session_(std::move(session)) {}

MutterInputEventPoster::~MutterInputEventPoster() {
  if (!session_) return;
  // Nothing stays pressed on the desktop after the session.
  for (const auto& [code, flag] : syntheticModifiers_) session_->notifyKeycode(code, false);
  for (const auto& [code, flag] : heldModifiers_) session_->notifyKeycode(code, false);
  for (const std::uint32_t code : keysDown_) session_->notifyKeycode(code, false);
  for (const std::int32_t button : buttonsDown_) session_->notifyPointerButton(button, false);
}

void MutterInputEventPoster::applyFlags(std::uint64_t flags, std::uint32_t eventCode) {
  for (const auto& modifier : kFlagModifiers) {
    if (modifier.evdevCode == eventCode) continue;
    const bool wanted = (flags & modifier.flag) != 0;
    const bool held = std::any_of(heldModifiers_.begin(), heldModifiers_.end(),
                                  [&](const auto& entry) { return entry.second == modifier.flag; });
    const bool synthetic = syntheticModifiers_.count(modifier.evdevCode) != 0;
    if (wanted && !held && !synthetic) {
      session_->notifyKeycode(modifier.evdevCode, true);
      syntheticModifiers_[modifier.evdevCode] = modifier.flag;
    } else if (!wanted && synthetic) {
      session_->notifyKeycode(modifier.evdevCode, false);
      syntheticModifiers_.erase(modifier.evdevCode);
    }
  }
}

void MutterInputEventPoster::releaseSyntheticModifiersWhenIdle() {
  if (!keysDown_.empty() || !buttonsDown_.empty()) return;
  for (const auto& [code, flag] : syntheticModifiers_) session_->notifyKeycode(code, false);
  syntheticModifiers_.clear();
}

void MutterInputEventPoster::postKey(std::uint16_t virtualKey, bool down, std::uint64_t flags, bool autoRepeat) {
  if (!session_) return;
  const auto code = keyboard::evdevCodeForMacKeyCode(virtualKey);
  if (!code) return;
  // The compositor repeats a held key for its clients itself; a second press would be refused.
  if (down && autoRepeat && keysDown_.count(*code) != 0) return;
  applyFlags(flags, *code);
  if (down && keysDown_.count(*code) != 0) session_->notifyKeycode(*code, false);
  session_->notifyKeycode(*code, down);
  if (down) {
    keysDown_.insert(*code);
  } else {
    keysDown_.erase(*code);
  }
  releaseSyntheticModifiersWhenIdle();
}

void MutterInputEventPoster::postModifierKey(std::uint16_t virtualKey, bool down, std::uint64_t) {
  if (!session_) return;
  const auto code = keyboard::evdevCodeForMacKeyCode(virtualKey);
  if (!code) return;
  if (down) {
    // Already pressed for an event's flags: the viewer now holds it for real.
    if (syntheticModifiers_.erase(*code) != 0) {
      heldModifiers_[*code] = flagsForHeldModifier(virtualKey);
      return;
    }
    heldModifiers_[*code] = flagsForHeldModifier(virtualKey);
  } else {
    heldModifiers_.erase(*code);
  }
  session_->notifyKeycode(*code, down);
}

void MutterInputEventPoster::typeCodePoint(char32_t codePoint) {
  const KeySym keysym = keysymForCodePoint(codePoint);
  if (keysym == NoSymbol) return;
  session_->notifyKeysym(static_cast<std::uint32_t>(keysym), true);
  session_->notifyKeysym(static_cast<std::uint32_t>(keysym), false);
}

void MutterInputEventPoster::postUnicodeText(std::u16string_view units) {
  if (!session_) return;
  // Mutter types a keysym only when the current layout has a key for it: printable ASCII
  // (on every Latin layout) goes key by key, anything else is pasted whole, in its order.
  const bool typeable = std::all_of(units.begin(), units.end(), [](char16_t unit) {
    return (unit >= 0x20 && unit <= 0x7E) || unit == u'\n' || unit == u'\r' || unit == u'\t';
  });
  if (!typeable) {
    utf16_.reset();
    session_->pasteText(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toUtf8());
    return;
  }
  utf16_.feed(units, [this](char32_t codePoint) { typeCodePoint(codePoint); });
}

void MutterInputEventPoster::postMouse(MouseEventKind kind, MouseButton button, DesktopPoint point,
                                       std::optional<std::int64_t>, std::uint64_t flags) {
  if (!session_) return;
  // Wayland clients count double clicks themselves, from the timing of the presses.
  applyFlags(flags, 0);
  session_->notifyPointerMotion(point);
  const std::int32_t code = evdevButton(button);
  if (kind == MouseEventKind::down) {
    if (buttonsDown_.count(code) != 0) session_->notifyPointerButton(code, false);
    session_->notifyPointerButton(code, true);
    buttonsDown_.insert(code);
  } else if (kind == MouseEventKind::up) {
    if (buttonsDown_.erase(code) == 0) return releaseSyntheticModifiersWhenIdle();
    session_->notifyPointerButton(code, false);
  }
  releaseSyntheticModifiersWhenIdle();
}

void MutterInputEventPoster::postScroll(ScrollUnits units, std::int32_t vertical, std::int32_t horizontal,
                                        DesktopPoint point, std::uint64_t flags) {
  if (!session_) return;
  if (vertical == 0 && horizontal == 0) return;
  applyFlags(flags, 0);
  session_->notifyPointerMotion(point);
  // Ours scroll up and left for positive values; the desktop's axes grow down and right.
  if (units == ScrollUnits::line) {
    const auto steps = [](std::int32_t delta) {
      return -std::clamp<std::int32_t>(delta, -kMaxWheelStepsPerEvent, kMaxWheelStepsPerEvent);
    };
    if (vertical != 0) session_->notifyPointerAxisDiscrete(kVerticalAxis, steps(vertical));
    if (horizontal != 0) session_->notifyPointerAxisDiscrete(kHorizontalAxis, steps(horizontal));
  } else {
    const auto pixels = [](std::int32_t delta) {
      return -double(std::clamp<std::int32_t>(delta, -kMaxScrollPixelsPerEvent, kMaxScrollPixelsPerEvent));
    };
    session_->notifyPointerAxis(pixels(horizontal), pixels(vertical), kAxisSourceContinuous);
  }
  releaseSyntheticModifiersWhenIdle();
}

}  // namespace quorvex::host
