#pragma once

#include <QPointF>
#include <QString>
#include <QSizeF>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/messages/control_messages.hpp"
#include "viewer/app/screens/session/native_desktop_key_event.hpp"

namespace quorvex::viewer {

// Turns what happens on the remote canvas (pointer, wheel, touchpad) and the keys the window
// captured into the host's control messages: positions normalised to the letterboxed
// picture, buttons with click counts, a shared move throttle, wheel deltas in pixels, keys
// with their codes and the modifier flags last reported. It decides nothing about whether
// the session may send; its owner calls it only while input goes to the host.
class RemoteInputMapper {
 public:
  using Send = std::function<void(const nlohmann::json& message)>;
  using AspectSource = std::function<double()>;
  using Clock = std::function<std::int64_t()>;  // milliseconds

  enum class Button { left, right, middle };

  // Presses of one button this close in time and place count as one double or triple click.
  static constexpr std::int64_t kMultiClickIntervalMs = 340;
  static constexpr double kMultiClickDistance = 6;
  // A press this far outside the picture still counts, clamped to its edge.
  static constexpr double kEdgeGrace = 4;
  // Moves and drags closer together than this are not sent.
  static constexpr std::int64_t kMoveThrottleMs = 6;
  // Wheel deltas below this (either axis) are noise; touchpad pans need more than this.
  static constexpr double kWheelDeadZone = 0.01;
  static constexpr double kPanDeadZone = 0.1;
  // A pan whose scale moved this far from 1 is a pinch, not a scroll.
  static constexpr double kPinchScaleTolerance = 0.02;

  // A wheel notch without a pixel delta of its own scrolls this far (one wheel click on a
  // Linux host).
  static constexpr double kPixelsPerWheelNotch = 40;

  RemoteInputMapper(Send send, AspectSource aspect, Clock nowMs);

  // A wheel event's scroll in pixels: the device's own pixel delta when it gives one, else
  // the angle turned (eighths of a degree, 120 a notch). Qt's signs already match the host's
  // wheel (positive: up and left).
  static QPointF wheelPixels(QPointF pixelDelta, QPointF angleDelta);

  // Where a canvas position lies on the remote screen, each axis 0..1; nothing when it is
  // off the picture by more than the grace, unless `clampOutside` sticks it to the edge.
  std::optional<QPointF> screenToNormalized(QPointF position, QSizeF canvasSize, bool clampOutside = false) const;

  // The button a press reports when these are held: secondary wins, then middle.
  static Button pressedButton(bool secondary, bool middle);
  static protocol::control::MouseButton wireButton(Button button);
  static const char* buttonName(Button button);

  void pointerDown(QPointF position, QSizeF canvasSize, Button button);
  void pointerDrag(QPointF position, QSizeF canvasSize);
  // A move without a button; answers whether the pointer is over the picture.
  bool pointerHover(QPointF position, QSizeF canvasSize);
  void pointerUp(QPointF position, QSizeF canvasSize);
  void pointerCancel();
  // A wheel turn, in pixels, signed as the host's wheel counts (positive: up and left).
  void wheel(QPointF position, QSizeF canvasSize, QPointF pixelDelta);
  // A touchpad pan update: the finger movement in pixels and the gesture's scale.
  void pan(QPointF position, QSizeF canvasSize, QPointF panDelta, double scale = 1.0);
  // One key from the window; with `metaAsCtrl` the Command/Super key and flag become Control.
  void key(const NativeDesktopKeyEvent& event, bool metaAsCtrl);
  // Text from the text bar, typed as it stands; long text goes in pieces the host takes
  // whole (none splits a character).
  void text(const QString& text);
  static std::vector<std::string> textPieces(const QString& text);
  static constexpr qsizetype kTextPieceCodePoints = 1'000;
  // The window lost the keyboard: nothing is held any more.
  void forgetHeldInput();

  protocol::control::Modifiers currentModifiers() const { return modifiers_; }
  std::optional<Button> heldButton() const { return pressedButton_; }
  QPointF lastPosition() const { return {lastNormX_, lastNormY_}; }
  int clickCount() const { return clickCount_; }

 private:
  bool throttled();
  void store(QPointF normalized);
  void sendMouse(protocol::control::MouseAction action, Button button, int clicks);
  void sendPixelScroll(QPointF delta);  // at the last position

  Send send_;
  AspectSource aspect_;
  Clock nowMs_;
  double lastNormX_ = 0.5;
  double lastNormY_ = 0.5;
  std::optional<Button> pressedButton_;
  Button lastPressButton_ = Button::left;
  std::int64_t lastPressMs_ = 0;
  QPointF lastPressPos_;
  int clickCount_ = 1;
  std::int64_t lastMoveSentMs_ = 0;
  protocol::control::Modifiers modifiers_;
};

}  // namespace quorvex::viewer
