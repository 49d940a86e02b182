/*
 * Translates canvas input into JSON control messages and hands each to the send callback. Pointer
 * positions are first normalised against the letterboxed picture and stored; the message builders
 * then read that stored position, so storing has to come before sending. Key events refresh the
 * modifier flags that later mouse and scroll messages carry. The held button links a press to its
 * drags and release: without one, those send nothing.
 */
#include "viewer/app/screens/session/remote_input_mapper.hpp"

#include <QLineF>
#include <algorithm>
#include <cmath>

#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;

// The callbacks are called without a null check, so all three must be set. The aspect is asked for
// at each conversion, so a change applies from the next event.
RemoteInputMapper::RemoteInputMapper(Send send, AspectSource aspect, Clock nowMs)
    : send_(std::move(send)), aspect_(std::move(aspect)), nowMs_(std::move(nowMs)) {}

std::optional<QPointF> RemoteInputMapper::screenToNormalized(QPointF position, QSizeF canvasSize,
                                                             bool clampOutside) const {
  const QRectF picture = computeLetterboxedVideoRect(canvasSize.width(), canvasSize.height(), aspect_());
  // Written as a negated comparison so that NaN is refused along with zero, before the divisions
  // below.
  if (!(picture.width() > 0) || !(picture.height() > 0)) return std::nullopt;
  if (!clampOutside) {
    // With the picture's left edge at 100, x = 97 is accepted and clamped to 0 below, while x = 95
    // is refused.
    const QRectF graced = picture.adjusted(-kEdgeGrace, -kEdgeGrace, kEdgeGrace, kEdgeGrace);
    if (position.x() < graced.left() || position.x() > graced.right() || position.y() < graced.top() ||
        position.y() > graced.bottom()) {
      return std::nullopt;
    }
  }
  const double x = (position.x() - picture.left()) / picture.width();
  const double y = (position.y() - picture.top()) / picture.height();
  // A NaN position slips through the comparisons above, and clamping would not remove it.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

QPointF RemoteInputMapper::wheelPixels(QPointF pixelDelta, QPointF angleDelta) {
  if (!pixelDelta.isNull()) return pixelDelta;
  constexpr double kAnglePerNotch = 120;
  // An angle of 120 gives 40 pixels; a finer wheel reporting 60 gives 20.
  return angleDelta / kAnglePerNotch * kPixelsPerWheelNotch;
}

RemoteInputMapper::Button RemoteInputMapper::pressedButton(bool secondary, bool middle) {
  if (secondary) return Button::right;
  if (middle) return Button::middle;
  return Button::left;
}

protocol::control::MouseButton RemoteInputMapper::wireButton(Button button) {
  switch (button) {
    case Button::right: return control::MouseButton::right;
    case Button::middle: return control::MouseButton::middle;
    case Button::left: break;
  }
  return control::MouseButton::left;
}

const char* RemoteInputMapper::buttonName(Button button) { return control::toText(wireButton(button)).data(); }

void RemoteInputMapper::store(QPointF normalized) {
  lastNormX_ = normalized.x();
  lastNormY_ = normalized.y();
}

// Not a pure query: answering false also claims the time slot, so call it only when a message will
// follow. After a send at 100 ms, 106 is still throttled and 107 passes. Drags and hovers share
// the slot.
bool RemoteInputMapper::throttled() {
  const std::int64_t now = nowMs_();
  if (now - lastMoveSentMs_ <= kMoveThrottleMs) return true;
  lastMoveSentMs_ = now;
  return false;
}

void RemoteInputMapper::sendMouse(control::MouseAction action, Button button, int clicks) {
  control::Mouse mouse;
  mouse.action = action;
  mouse.button = wireButton(button);
  mouse.clicks = clicks;
  mouse.x = lastNormX_;
  mouse.y = lastNormY_;
  mouse.modifiers = modifiers_;
  send_(mouse.toJson());
}

void RemoteInputMapper::pointerDown(QPointF position, QSizeF canvasSize, Button button) {
  const auto normalized = screenToNormalized(position, canvasSize);
  // A press off the picture records no held button, so it starts no drag and needs no release.
  if (!normalized) return;
  store(*normalized);
  const std::int64_t now = nowMs_();
  // Measured in canvas pixels from the previous press, not from the first one of the series.
  const bool sameSpot = QLineF(position, lastPressPos_).length() <= kMultiClickDistance;
  if (button == lastPressButton_ && now - lastPressMs_ <= kMultiClickIntervalMs && sameSpot) {
    // Counts run 1, 2, 3 and then 1 again, so a fourth quick press starts a new series.
    clickCount_ = clickCount_ % 3 + 1;
  } else {
    clickCount_ = 1;
  }
  lastPressMs_ = now;
  lastPressPos_ = position;
  lastPressButton_ = button;
  pressedButton_ = button;
  sendMouse(control::MouseAction::down, button, clickCount_);
}

void RemoteInputMapper::pointerDrag(QPointF position, QSizeF canvasSize) {
  if (!pressedButton_) return;
  // Clamped, so a drag that leaves the picture follows its edge. Storing before the throttle check
  // lets the next message carry this position even when this one is held back.
  if (const auto normalized = screenToNormalized(position, canvasSize, true)) store(*normalized);
  if (throttled()) return;
  sendMouse(control::MouseAction::drag, *pressedButton_, clickCount_);
}

bool RemoteInputMapper::pointerHover(QPointF position, QSizeF canvasSize) {
  const auto normalized = screenToNormalized(position, canvasSize);
  if (!normalized) return false;
  store(*normalized);
  if (!throttled()) sendMouse(control::MouseAction::move, lastPressButton_, 1);
  // True even when the move was throttled: the answer is about the position, not about sending.
  return true;
}

void RemoteInputMapper::pointerUp(QPointF position, QSizeF canvasSize) {
  if (!pressedButton_) return;
  const Button released = *pressedButton_;
  // Cleared before sending, so heldButton() is already empty when the callback runs.
  pressedButton_.reset();
  if (const auto normalized = screenToNormalized(position, canvasSize, true)) store(*normalized);
  // Never throttled, since a dropped release would leave the button down on the host. It repeats
  // the click count of its press.
  sendMouse(control::MouseAction::up, released, clickCount_);
}

void RemoteInputMapper::pointerCancel() {
  if (!pressedButton_) return;
  const Button released = *pressedButton_;
  pressedButton_.reset();
  // There is no position to convert here, so the release goes out at the last stored one.
  sendMouse(control::MouseAction::up, released, 1);
}

void RemoteInputMapper::wheel(QPointF position, QSizeF canvasSize, QPointF pixelDelta) {
  const auto normalized = screenToNormalized(position, canvasSize);
  if (!normalized) return;
  store(*normalized);
  // Dropped only when both axes are below the limit; the position has been stored either way.
  if (std::abs(pixelDelta.x()) < kWheelDeadZone && std::abs(pixelDelta.y()) < kWheelDeadZone) return;
  sendPixelScroll(pixelDelta);
}

void RemoteInputMapper::pan(QPointF position, QSizeF canvasSize, QPointF panDelta, double scale) {
  // A scale of 1.01 still scrolls; 1.03 is dropped as a pinch, before the position is stored.
  if (std::abs(scale - 1.0) >= kPinchScaleTolerance) return;
  if (std::abs(panDelta.x()) <= kPanDeadZone && std::abs(panDelta.y()) <= kPanDeadZone) return;
  const auto normalized = screenToNormalized(position, canvasSize);
  if (!normalized) return;
  store(*normalized);
  sendPixelScroll(panDelta);
}

void RemoteInputMapper::sendPixelScroll(QPointF delta) {
  control::Scroll scroll;
  scroll.x = lastNormX_;
  scroll.y = lastNormY_;
  scroll.dx = delta.x();
  scroll.dy = delta.y();
  scroll.isPixel = true;
  scroll.modifiers = modifiers_;
  send_(scroll.toJson());
}

void RemoteInputMapper::key(const NativeDesktopKeyEvent& event, bool metaAsCtrl) {
  std::string code = event.code.toStdString();
  std::optional<std::int64_t> keyCode = event.keyCode;
  bool meta = event.meta;
  bool ctrl = event.ctrl;
  if (metaAsCtrl) {
    if (code == "MetaLeft" || code == "MetaRight") {
      code = code == "MetaLeft" ? "ControlLeft" : "ControlRight";
      keyCode.reset();  // the Command key's code would name the wrong key
    }
    // The flag moves to Control for ordinary keys too: Command with KeyC goes out as KeyC with
    // ctrl set and meta clear, its key code kept.
    if (meta) ctrl = true;
    meta = false;
  }
  modifiers_ = control::Modifiers{ctrl, event.alt, event.shift, meta};
  control::Key key;
  // Any action other than "up" counts as a press.
  key.action = event.action == QStringLiteral("up") ? control::KeyAction::up : control::KeyAction::down;
  if (!code.empty()) key.code = code;
  key.keyCode = keyCode;
  key.repeat = event.repeat;
  key.modifiers = modifiers_;
  send_(key.toJson());
}

std::vector<std::string> RemoteInputMapper::textPieces(const QString& text) {
  // At most 4 UTF-8 bytes and 2 UTF-16 units per code point: a piece of this many code
  // points stays inside what the host types at once.
  std::vector<std::string> pieces;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    for (qsizetype codePoints = 0; end < text.size() && codePoints < kTextPieceCodePoints; ++codePoints) {
      // A surrogate pair advances two units but counts as one code point; an unpaired surrogate
      // advances one. So 1,500 emoji of two units each split into pieces of 2,000 and 1,000 units.
      // Empty text gives no pieces.
      end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    }
    pieces.push_back(text.mid(start, end - start).toStdString());
    start = end;
  }
  return pieces;
}

void RemoteInputMapper::text(const QString& text) {
  for (std::string& piece : textPieces(text)) send_(control::TextInput{std::move(piece)}.toJson());
}

// Clears local state and sends nothing. A later pointerUp or pointerCancel finds no held button
// and stays silent, so a release the host should see has to be sent before this call.
void RemoteInputMapper::forgetHeldInput() {
  modifiers_ = {};
  pressedButton_.reset();
}

}  // namespace quorvex::viewer
