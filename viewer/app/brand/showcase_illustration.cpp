/*
 * Draws a desktop computer and a laptop joined by a dashed curve with a dot moving along it.
 * paintEvent fits a fixed grid into the widget and paints from back to front: glow, computers,
 * curve, dot, then the disc with the product mark. The shared drawing functions restore the
 * painter, so the grid coordinates stay valid after each call. The animation moves the dot and
 * runs between show and hide.
 */
#include "viewer/app/brand/showcase_illustration.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

#include "viewer/app/brand/brand_palette.hpp"
#include "viewer/app/brand/device_illustration.hpp"
#include "viewer/app/brand/product_mark.hpp"

namespace quorvex::viewer {
namespace {
constexpr int kSignalPeriodMs = 2'200;
// Drawn on a 320 × 150 grid.
constexpr double kGridWidth = 320.0;
constexpr double kGridHeight = 150.0;

// Expects the pen to be off. The base reaches 12 units past the lid on each side and 8 below it: a
// lid at x 205 to 305 that ends at y = 104 needs the grid from 193 to 317 and down to 112.
void paintLaptop(QPainter& painter, const QRectF& lid) {
  painter.setBrush(QColor(0xd9, 0xde, 0xea));
  painter.drawRoundedRect(lid, 5, 5);
  const QRectF screen = lid.adjusted(5, 5, -5, -6);
  QLinearGradient gradient(screen.topLeft(), screen.bottomRight());
  gradient.setColorAt(0.0, QColor(0x4f, 0x7c, 0xff));
  gradient.setColorAt(1.0, QColor(0x7a, 0x4d, 0xff));
  painter.setBrush(gradient);
  painter.drawRoundedRect(screen, 2, 2);
  // The remote computer's windows, seen on the laptop.
  painter.setBrush(QColor(255, 255, 255, 190));
  painter.drawRoundedRect(QRectF(screen.left() + 8, screen.top() + 8, screen.width() * 0.45, screen.height() * 0.5), 2, 2);
  painter.setBrush(QColor(255, 255, 255, 110));
  painter.drawRoundedRect(QRectF(screen.center().x() + 4, screen.top() + 16, screen.width() * 0.36, screen.height() * 0.55), 2, 2);
  painter.setBrush(QColor(0xb8, 0xc0, 0xd2));
  QPainterPath base;
  base.moveTo(lid.left() - 12, lid.bottom());
  base.lineTo(lid.right() + 12, lid.bottom());
  base.lineTo(lid.right() + 4, lid.bottom() + 8);
  base.lineTo(lid.left() - 4, lid.bottom() + 8);
  base.closeSubpath();
  painter.drawPath(base);
}

}  // namespace

ShowcaseIllustration::ShowcaseIllustration(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMinimumHeight(60);
  signal_.setStartValue(0.0);
  signal_.setEndValue(1.0);
  signal_.setDuration(kSignalPeriodMs);
  signal_.setLoopCount(-1);
  signal_.setEasingCurve(QEasingCurve::InOutSine);
  connect(&signal_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ShowcaseIllustration::showEvent(QShowEvent*) { signal_.start(); }

void ShowcaseIllustration::hideEvent(QHideEvent*) { signal_.stop(); }

void ShowcaseIllustration::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A widget of 640 × 200 gives min(2, 1.33) = 1.33, so the picture is about 427 wide and the
  // translation leaves 107 free on each side.
  const double scale = std::min(width() / kGridWidth, height() / kGridHeight);
  painter.translate((width() - kGridWidth * scale) / 2, (height() - kGridHeight * scale) / 2);
  painter.scale(scale, scale);

  // A soft glow behind everything.
  QRadialGradient glow(QPointF(160, 75), 150);
  QColor accent = palette::kAccent;
  accent.setAlphaF(0.28);
  glow.setColorAt(0.0, accent);
  glow.setColorAt(1.0, Qt::transparent);
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(QPointF(160, 75), 160, 75);

  paintDeviceIllustration(painter, QRectF(8, 22, 120, 96), DeviceKind::windowsPc, false);
  paintLaptop(painter, QRectF(205, 38, 100, 66));

  // The direct line between them, and a signal travelling along it.
  QPainterPath line;
  line.moveTo(118, 70);
  // The curve peaks at y = 40, below its control points at 30.
  line.cubicTo(140, 30, 180, 30, 200, 70);
  QColor dash = palette::kAccentSoft;
  dash.setAlphaF(0.7);
  // With a brush set, drawPath would also fill the area under the curve.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(dash, 2, Qt::DashLine, Qt::RoundCap));
  painter.drawPath(line);
  // Without a value yet, the dot sits in the middle of the curve.
  const double progress = signal_.currentValue().isValid() ? signal_.currentValue().toDouble() : 0.5;
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette::kOnline);
  painter.drawEllipse(line.pointAtPercent(progress), 4, 4);

  painter.setBrush(QColor(0x12, 0x1a, 0x30));
  painter.setPen(QPen(palette::kCardBorder, 1.5));
  painter.drawEllipse(QPointF(159, 110), 20, 20);
  // Shares the disc's centre (159, 110). Half the square's diagonal is 19.8, so the mark stays
  // inside the radius of 20.
  paintProductMark(painter, QRectF(145, 96, 28, 28));
}

}  // namespace quorvex::viewer
