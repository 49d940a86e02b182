#include "viewer/app/screens/session/remote_canvas_widget.hpp"

#include <QImage>
#include <QInputDevice>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>

#include "viewer/app/screens/session/remote_input_mapper.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::viewer {

RemoteCanvasWidget::RemoteCanvasWidget(FrameSource frames, AspectSource aspect, QWidget* parent)
    : QWidget(parent), frames_(std::move(frames)), aspect_(std::move(aspect)) {
  // Every pixel is painted each time: Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Hover moves go to the host too.
  setMouseTracking(true);
}

void RemoteCanvasWidget::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  emit pointerPressed(event->position(), event->buttons().testFlag(Qt::RightButton),
                      event->buttons().testFlag(Qt::MiddleButton));
  event->accept();
}

// Qt reports the second press of a double click as its own event: it is a press like any
// other, and the session counts the clicks itself.
void RemoteCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void RemoteCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  emit pointerMoved(event->position(), event->buttons() != Qt::NoButton);
  event->accept();
}

void RemoteCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = event->buttons() != Qt::NoButton;
  emit pointerReleased(event->position());
  event->accept();
}

void RemoteCanvasWidget::wheelEvent(QWheelEvent* event) {
  const QPointF pixels = RemoteInputMapper::wheelPixels(event->pixelDelta(), event->angleDelta());
  const bool touchpad = event->phase() != Qt::NoScrollPhase ||
                        (event->device() && event->device()->type() == QInputDevice::DeviceType::TouchPad);
  if (touchpad) {
    emit touchpadPanned(event->position(), pixels);
  } else {
    emit wheelTurned(event->position(), pixels);
  }
  event->accept();
}

void RemoteCanvasWidget::leaveEvent(QEvent* event) {
  emit pointerLeft();
  QWidget::leaveEvent(event);
}

void RemoteCanvasWidget::hideEvent(QHideEvent* event) {
  if (pressed_) {
    pressed_ = false;
    emit pointerCancelled();
  }
  QWidget::hideEvent(event);
}

void RemoteCanvasWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto frame = frames_ ? frames_() : nullptr;
  const QRectF picture = computeLetterboxedVideoRect(width(), height(), aspect_ ? aspect_() : 0.0);
  if (!frame || frame->bgrx == nullptr || picture.isEmpty()) {
    painter.fillRect(rect(), QColor::fromRgb(kBackground));
    return;
  }
  // Whole pixels: a picture edge on a fraction of a pixel would be drawn as a ragged seam.
  const QRect inner(qRound(picture.left()), qRound(picture.top()), qRound(picture.width()), qRound(picture.height()));
  // The bars around the picture only; the picture covers the rest.
  const QColor background = QColor::fromRgb(kBackground);
  painter.fillRect(QRect(0, 0, width(), inner.top()), background);
  painter.fillRect(QRect(0, inner.bottom() + 1, width(), height() - inner.bottom() - 1), background);
  painter.fillRect(QRect(0, inner.top(), inner.left(), inner.height()), background);
  painter.fillRect(QRect(inner.right() + 1, inner.top(), width() - inner.right() - 1, inner.height()), background);
  // BGRx in memory is Qt's RGB32 on little-endian machines; the image borrows the buffer.
  const QImage image(frame->bgrx, frame->width, frame->height, frame->stride, QImage::Format_RGB32);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(inner, image);
  ++paintedFrames_;
  emit framePainted(frame);
}

}  // namespace quorvex::viewer
