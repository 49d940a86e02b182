/*
 * Draws a dot and, while pulsing, a halo that grows out from behind it. The looping animation
 * supplies the phase, and each new value asks for a repaint. setPulsing and the show and hide
 * events all go through updateAnimation, which alone starts and stops it.
 */
#include "viewer/app/brand/pulsing_dot.hpp"

#include <QPainter>

namespace quorvex::viewer {
namespace {
constexpr int kPulsePeriodMs = 1'400;
}

PulsingDot::PulsingDot(int diameter, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
  // Room around the dot for the halo.
  setFixedSize(diameter * 2, diameter * 2);
  setAttribute(Qt::WA_TranslucentBackground);
  halo_.setStartValue(0.0);
  halo_.setEndValue(1.0);
  halo_.setDuration(kPulsePeriodMs);
  halo_.setLoopCount(-1);
  halo_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&halo_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void PulsingDot::setColour(QColor colour) {
  colour_ = colour;
  update();
}

void PulsingDot::setPulsing(bool pulsing) {
  if (pulsing_ == pulsing) return;
  pulsing_ = pulsing;
  updateAnimation();
  update();
}

void PulsingDot::showEvent(QShowEvent*) { updateAnimation(); }

void PulsingDot::hideEvent(QHideEvent*) { updateAnimation(); }

void PulsingDot::updateAnimation() {
  // Animates only while it can be seen.
  if (pulsing_ && isVisible()) {
    if (halo_.state() != QAbstractAnimation::Running) halo_.start();
  } else {
    halo_.stop();
  }
}

void PulsingDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QPointF centre = QRectF(rect()).center();
  // The widget is two diameters wide: a diameter of 10 gives a width of 20 and a radius of 5. The
  // halo grows to twice the radius, just up to the widget's edge.
  const double radius = width() / 4.0;
  if (pulsing_) {
    const double phase = halo_.currentValue().toDouble();
    QColor halo = colour_;
    // Fully faded at phase 1, so the jump back to phase 0 isn't seen.
    halo.setAlphaF(0.45 * (1.0 - phase));
    painter.setBrush(halo);
    painter.drawEllipse(centre, radius * (1.0 + phase), radius * (1.0 + phase));
  }
  painter.setBrush(colour_);
  painter.drawEllipse(centre, radius, radius);
}

}  // namespace quorvex::viewer
