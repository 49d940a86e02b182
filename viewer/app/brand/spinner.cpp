/*
 * Draws a faint full ring with a stronger arc of 100 degrees turning over it. The animation
 * supplies the angle and asks for a repaint on each new value.
 */
#include "viewer/app/brand/spinner.hpp"

#include <QPainter>
#include <algorithm>

namespace quorvex::viewer {

Spinner::Spinner(int size, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(900);
  turn_.setLoopCount(-1);
  connect(&turn_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void Spinner::showEvent(QShowEvent*) { turn_.start(); }

void Spinner::hideEvent(QHideEvent*) { turn_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A size of 40 gives a stroke of 5; sizes below 16 keep the minimum of 2.
  const double pen = std::max(2.0, width() / 8.0);
  const QRectF arc = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  QColor track = colour_;
  track.setAlphaF(0.2);
  painter.setPen(QPen(track, pen));
  painter.drawEllipse(arc);
  painter.setPen(QPen(colour_, pen, Qt::SolidLine, Qt::RoundCap));
  const double angle = turn_.currentValue().isValid() ? turn_.currentValue().toDouble() : 0.0;
  // Qt takes sixteenths of a degree, counter-clockwise, so the minus sign turns the arc clockwise.
  painter.drawArc(arc, int(-angle * 16), 100 * 16);
}

}  // namespace quorvex::viewer
