/*
 * Draws spreading rings, a turning beam and the product mark on top of them. The timer only asks
 * for repaints; paintEvent works out every position from the elapsed time, so a late frame doesn't
 * slow the motion. The timer stops while hidden but the clock runs on.
 */
#include "viewer/app/brand/radar_mark.hpp"

#include <QConicalGradient>
#include <QPainter>
#include <cmath>

#include "viewer/app/brand/product_mark.hpp"

namespace quorvex::viewer {

namespace {

constexpr int kFrameIntervalMs = 33;
constexpr double kRingPeriodMs = 2'400;
constexpr double kSweepPeriodMs = 2'000;
constexpr int kRingCount = 3;
const QColor kAccent(0x5b, 0x8d, 0xff);

}  // namespace

RadarMark::RadarMark(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  frameTimer_.setInterval(kFrameIntervalMs);
  connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  clock_.start();
}

void RadarMark::showEvent(QShowEvent*) { frameTimer_.start(); }

void RadarMark::hideEvent(QHideEvent*) { frameTimer_.stop(); }

void RadarMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = rect().center() + QPointF(0.5, 0.5);
  const double radius = std::min(width(), height()) / 2.0 - 1;
  const double elapsed = double(clock_.elapsed());

  // Rings that grow and fade, staggered.
  for (int ring = 0; ring < kRingCount; ++ring) {
    // Spaces the rings a third of a period apart. At 0 ms the phases are 0, 0.33 and 0.67; at 1200
    // ms they are 0.5, 0.83 and 0.17.
    const double phase = std::fmod(elapsed / kRingPeriodMs + double(ring) / kRingCount, 1.0);
    QColor colour = kAccent;
    colour.setAlphaF(0.55 * (1.0 - phase));
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    const double r = radius * (0.3 + 0.7 * phase);
    painter.drawEllipse(centre, r, r);
  }

  // The beam: a fading wedge turning once per period.
  const double angle = std::fmod(elapsed / kSweepPeriodMs, 1.0) * 360.0;
  // Qt measures this angle counter-clockwise, so the minus sign turns the beam clockwise. The
  // stops also run counter-clockwise, which puts the tail behind the head, over 0.18 × 360 = about
  // 65 degrees.
  QConicalGradient beam(centre, -angle);
  QColor head = kAccent;
  head.setAlphaF(0.45);
  QColor tail = kAccent;
  tail.setAlphaF(0.0);
  beam.setColorAt(0.0, head);
  beam.setColorAt(0.18, tail);
  beam.setColorAt(1.0, tail);
  painter.setPen(Qt::NoPen);
  painter.setBrush(beam);
  painter.drawEllipse(centre, radius, radius);

  const double markSide = radius * 0.8;
  paintProductMark(painter, QRectF(centre.x() - markSide / 2, centre.y() - markSide / 2, markSide, markSide));
}

}  // namespace quorvex::viewer
