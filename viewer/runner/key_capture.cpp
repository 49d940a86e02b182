/*
 * Turns each physical press or release into a captured event, has interceptKeyEvent judge it, and
 * passes the resulting command or call to the delegate. The set of keys down supplies what a
 * single event lacks: whether a press repeats and whether a modifier's partner is still held. A
 * swallowed release of an ordinary key waits in heldRelease_ until the next event or a flush shows
 * whether it was real.
 */
#include "key_capture.hpp"

#include "common/keyboard/mac_key_codes.hpp"

namespace quorvex::viewer {
namespace {

using namespace keyboard;
using Kind = CapturedKeyEvent::Kind;

// The other key that sets the same modifier flag (left and right Shift, ...).
std::optional<std::uint16_t> partnerModifier(std::uint16_t keyCode) {
  switch (keyCode) {
    case kVirtualKeyCommand: return kVirtualKeyRightCommand;
    case kVirtualKeyRightCommand: return kVirtualKeyCommand;
    case kVirtualKeyShift: return kVirtualKeyRightShift;
    case kVirtualKeyRightShift: return kVirtualKeyShift;
    case kVirtualKeyOption: return kVirtualKeyRightOption;
    case kVirtualKeyRightOption: return kVirtualKeyOption;
    case kVirtualKeyControl: return kVirtualKeyRightControl;
    case kVirtualKeyRightControl: return kVirtualKeyControl;
    default: return std::nullopt;
  }
}

}  // namespace

CapturedKeyEvent KeyCapture::pressEvent(const PhysicalKeyEvent& event, bool isRepeat) const {
  CapturedKeyEvent captured{Kind::KeyDown, event.keyCode, event.flagsBefore, isRepeat, true, event.inOtherWindow};
  if (event.keyCode == kVirtualKeyCapsLock || isModifierVirtualKeyCode(event.keyCode)) {
    captured.kind = isRepeat ? Kind::Other : Kind::ModifierChange;
    // flagsBefore predates this press, while a modifier change must carry the state after it, so
    // the key's own flag is added.
    captured.flags |= flagsForHeldModifier(event.keyCode);
  }
  return captured;
}

CapturedKeyEvent KeyCapture::releaseEvent(const PhysicalKeyEvent& event) const {
  CapturedKeyEvent captured{Kind::KeyUp, event.keyCode, event.flagsBefore, false, false, event.inOtherWindow};
  if (event.keyCode == kVirtualKeyCapsLock) {
    // Caps Lock reports one change per press; its release changes nothing.
    captured.kind = Kind::Other;
  } else if (isModifierVirtualKeyCode(event.keyCode)) {
    captured.kind = Kind::ModifierChange;
    const auto partner = partnerModifier(event.keyCode);
    // With both Shifts down, releasing the left one finds the right one in keysDown_ and keeps the
    // Shift flag; releasing the right one then clears it.
    if (!partner || !keysDown_.contains(*partner)) captured.flags &= ~flagsForHeldModifier(event.keyCode);
  }
  return captured;
}

bool KeyCapture::handle(const PhysicalKeyEvent& event) {
  if (event.pressed) {
    bool isRepeat = false;
    // A release and a press of one key both stamped 5000 make a repeat, and the release is never
    // told. With the press at 5030 the release is carried out first, and the press counts as new
    // because keysDown_ lost the key on release.
    if (heldRelease_ && heldRelease_->keyCode == event.keyCode && heldRelease_->timestamp == event.timestamp) {
      heldRelease_.reset();  // the release was the first half of an auto-repeat pair
      isRepeat = true;
    } else {
      flushHeldRelease();
      isRepeat = keysDown_.contains(event.keyCode);
    }
    keysDown_.insert(event.keyCode);
    const auto decision = interceptKeyEvent(pressEvent(event, isRepeat), delegate_.interceptionContext());
    carryOut(decision);
    return decision.swallow;
  }

  flushHeldRelease();
  keysDown_.erase(event.keyCode);
  const CapturedKeyEvent captured = releaseEvent(event);
  auto decision = interceptKeyEvent(captured, delegate_.interceptionContext());
  const bool swallow = decision.swallow;
  // Modifier changes, and releases left to the widgets, are not held back.
  if (captured.kind == Kind::KeyUp && swallow) {
    // Swallowing does not depend on whether this is a real release or half of a repeat;
    // what it tells the application does.
    heldRelease_ = HeldRelease{event.keyCode, event.timestamp, std::move(decision)};
  } else {
    carryOut(decision);
  }
  return swallow;
}

void KeyCapture::flushHeldRelease() {
  if (!heldRelease_) return;
  const InterceptionDecision decision = std::move(heldRelease_->decision);
  // Emptied before the delegate is called, so a flush made from within that call finds nothing to
  // send twice.
  heldRelease_.reset();
  carryOut(decision);
}

void KeyCapture::carryOut(const InterceptionDecision& decision) {
  using Command = InterceptionDecision::Command;
  if (decision.command == Command::ToggleFullScreen) delegate_.toggleFullScreen();
  if (decision.call) delegate_.sendToApplication(decision.call->method, decision.call->arguments);
}

}  // namespace quorvex::viewer
