#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/webrtc/video_receiver.hpp"

namespace quorvex::viewer {

// The remote screen's picture: the newest decoded frame, scaled into the canvas with its
// aspect kept, on a near-black background. Frames are drawn straight from the decoder's
// buffer; the scaled draw into the window is the only pass over the pixels on this thread.
class RemoteCanvasWidget : public QWidget {
  Q_OBJECT

 public:
  using Frame = webrtc::VideoReceiver::Frame;
  using FrameSource = std::function<std::shared_ptr<const Frame>()>;
  using AspectSource = std::function<double()>;

  static constexpr QRgb kBackground = 0xff0a0b0d;

  RemoteCanvasWidget(FrameSource frames, AspectSource aspect, QWidget* parent = nullptr);

  // A new frame is ready: drawn at the next repaint, which Qt merges with any pending one.
  void showNewestFrame() { update(); }
  std::uint64_t paintedFrames() const { return paintedFrames_; }

 signals:
  // After a frame was drawn; for measurements.
  void framePainted(const std::shared_ptr<const webrtc::VideoReceiver::Frame>& frame);

  // The pointer on the canvas, in its own pixels; the session decides what reaches the host.
  void pointerPressed(QPointF position, bool secondaryHeld, bool middleHeld);
  void pointerMoved(QPointF position, bool buttonHeld);
  void pointerReleased(QPointF position);
  // A press that ended without its release reaching the canvas.
  void pointerCancelled();
  void pointerLeft();
  // Scrolling in pixels, signed as the host's wheel counts; a touchpad as a pan.
  void wheelTurned(QPointF position, QPointF pixelDelta);
  void touchpadPanned(QPointF position, QPointF panDelta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  FrameSource frames_;
  AspectSource aspect_;
  std::uint64_t paintedFrames_ = 0;
  bool pressed_ = false;
};

}  // namespace quorvex::viewer
