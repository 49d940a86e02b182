/*
 * Draws a computer of the requested kind into a rectangle of any size. paintDeviceIllustration
 * fits a fixed grid into the rectangle and hands over to one painter per kind, which works in
 * plain grid coordinates and counts on the pen being off. The two PC painters share paintPcMonitor
 * for the bezel and foot. The widget only keeps the kind and the dimmed flag, so the same picture
 * can also be drawn with another widget's painter.
 */
#include "viewer/app/brand/device_illustration.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "viewer/app/brand/brand_palette.hpp"

namespace quorvex::viewer {
namespace {

// Every picture is drawn on a 64 × 48 grid.
constexpr double kGridWidth = 64.0;
constexpr double kGridHeight = 48.0;

// The colours run from corner to corner of `screen`, so pass the same rectangle that is filled
// next.
QLinearGradient screenGradient(const QRectF& screen, bool dimmed) {
  QLinearGradient gradient(screen.topLeft(), screen.bottomRight());
  gradient.setColorAt(0.0, dimmed ? QColor(0x3a, 0x41, 0x55) : QColor(0x4f, 0x7c, 0xff));
  gradient.setColorAt(1.0, dimmed ? QColor(0x22, 0x28, 0x38) : QColor(0x7a, 0x4d, 0xff));
  return gradient;
}

void paintMac(QPainter& painter, bool dimmed) {
  const QColor body = dimmed ? QColor(0x6b, 0x72, 0x84) : QColor(0xd9, 0xde, 0xea);
  painter.setBrush(body);
  painter.drawRoundedRect(QRectF(8, 4, 48, 34), 3, 3);  // the all-in-one body with its chin
  // The body leaves 2.5 units around the screen at the top and sides, but 38 - 31.5 = 6.5 below
  // it, which forms the chin.
  const QRectF screen(10.5, 6.5, 43, 25);
  painter.setBrush(screenGradient(screen, dimmed));
  painter.drawRoundedRect(screen, 1.5, 1.5);
  painter.setBrush(body.darker(115));
  QPainterPath stand;
  stand.moveTo(27, 38);
  stand.lineTo(37, 38);
  stand.lineTo(39, 44);
  stand.lineTo(25, 44);
  stand.closeSubpath();
  painter.drawPath(stand);
  painter.drawRoundedRect(QRectF(21, 43.5, 22, 2.2), 1, 1);
}

// Leaves the screen to the caller, who must paint it afterwards because the bezel fills the whole
// frame. Neck and foot reach 7.4 units below the frame: one that ends at y = 36 has its foot end
// at 43.4, and a frame lower than 40.6 would leave the grid.
void paintPcMonitor(QPainter& painter, bool dimmed, const QRectF& frame) {
  const QColor bezel = dimmed ? QColor(0x3b, 0x40, 0x4c) : QColor(0x23, 0x2a, 0x3a);
  painter.setBrush(bezel);
  painter.drawRoundedRect(frame, 2.5, 2.5);
  painter.setBrush(bezel.lighter(130));
  painter.drawRect(QRectF(frame.center().x() - 2.5, frame.bottom(), 5, 5));
  painter.drawRoundedRect(QRectF(frame.center().x() - 9, frame.bottom() + 5, 18, 2.4), 1, 1);
}

void paintWindowsPc(QPainter& painter, bool dimmed) {
  const QRectF frame(3, 6, 42, 30);
  paintPcMonitor(painter, dimmed, frame);
  const QRectF screen = frame.adjusted(2, 2, -2, -2);
  painter.setBrush(screenGradient(screen, dimmed));
  painter.drawRect(screen);
  // Four window panes in the middle of the screen.
  painter.setBrush(QColor(255, 255, 255, dimmed ? 70 : 200));
  // Two panes of 5.2 at a step of 5.8 span 11 units with a gap of 0.6, so starting 5.5 left of and
  // above the centre puts the block in the middle.
  const QPointF c = screen.center();
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) painter.drawRect(QRectF(c.x() - 5.5 + column * 5.8, c.y() - 5.5 + row * 5.8, 5.2, 5.2));
  }
  // The tower beside it.
  painter.setBrush(dimmed ? QColor(0x3b, 0x40, 0x4c) : QColor(0x2c, 0x34, 0x48));
  painter.drawRoundedRect(QRectF(48, 10, 13, 34), 2, 2);
  painter.setBrush(dimmed ? palette::kOffline : palette::kAccent);
  painter.drawEllipse(QPointF(54.5, 15), 1.4, 1.4);
  painter.setBrush(QColor(255, 255, 255, 40));
  for (int slot = 0; slot < 3; ++slot) painter.drawRect(QRectF(50.5, 21 + slot * 3.5, 8, 1.4));
}

void paintLinuxPc(QPainter& painter, bool dimmed) {
  const QRectF frame(6, 5, 52, 33);
  paintPcMonitor(painter, dimmed, frame);
  const QRectF screen = frame.adjusted(2, 2, -2, -2);
  painter.setBrush(dimmed ? QColor(0x1e, 0x22, 0x2b) : QColor(0x10, 0x16, 0x24));
  painter.drawRect(screen);
  // A terminal prompt on the left ...
  painter.setPen(QPen(dimmed ? palette::kOffline : palette::kOnline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(11, 13), QPointF(14.5, 16), QPointF(11, 19)}));
  painter.drawLine(QPointF(16.5, 19), QPointF(21.5, 19));
  painter.setPen(Qt::NoPen);
  // ... and a penguin on the right.
  const double alpha = dimmed ? 0.45 : 1.0;
  auto tone = [alpha](QColor colour) {
    colour.setAlphaF(alpha);
    return colour;
  };
  // Every part of the penguin is placed relative to this point, from y = 11.1 at the head to 34.3
  // at the feet, within the screen's 7 to 36. Later shapes cover earlier ones, so the dark body
  // comes before the belly, eyes, beak and feet.
  const QPointF p(43, 22);
  painter.setBrush(tone(QColor(0x0d, 0x0f, 0x14)));
  painter.drawEllipse(p + QPointF(0, 2.5), 7.2, 9.0);
  painter.drawEllipse(p + QPointF(0, -6.5), 4.6, 4.4);
  painter.setBrush(tone(QColor(0xf4, 0xf4, 0xf0)));
  painter.drawEllipse(p + QPointF(0, 3.8), 4.8, 6.8);
  painter.drawEllipse(p + QPointF(-1.6, -7.2), 1.2, 1.4);
  painter.drawEllipse(p + QPointF(1.6, -7.2), 1.2, 1.4);
  painter.setBrush(tone(QColor(0xff, 0xb0, 0x1f)));
  painter.drawEllipse(p + QPointF(0, -4.8), 1.8, 1.0);
  painter.drawEllipse(p + QPointF(-3.6, 11.0), 2.8, 1.3);
  painter.drawEllipse(p + QPointF(3.6, 11.0), 2.8, 1.3);
}

}  // namespace

void paintDeviceIllustration(QPainter& painter, const QRectF& bounds, DeviceKind kind, bool dimmed) {
  // The smaller ratio keeps the whole grid visible. Bounds of 120 × 96 give min(1.875, 2.0) =
  // 1.875, a picture of 120 × 90 with 3 units free above and below.
  const double scale = std::min(bounds.width() / kGridWidth, bounds.height() / kGridHeight);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(bounds.center().x() - kGridWidth * scale / 2, bounds.center().y() - kGridHeight * scale / 2);
  painter.scale(scale, scale);
  painter.setPen(Qt::NoPen);
  switch (kind) {
    case DeviceKind::mac:
      paintMac(painter, dimmed);
      break;
    case DeviceKind::windowsPc:
      paintWindowsPc(painter, dimmed);
      break;
    case DeviceKind::linuxPc:
      paintLinuxPc(painter, dimmed);
      break;
  }
  painter.restore();
}

DeviceIllustration::DeviceIllustration(DeviceKind kind, QSize size, QWidget* parent) : QWidget(parent), kind_(kind) {
  setFixedSize(size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void DeviceIllustration::setDimmed(bool dimmed) {
  dimmed_ = dimmed;
  update();
}

void DeviceIllustration::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDeviceIllustration(painter, rect(), kind_, dimmed_);
}

}  // namespace quorvex::viewer
