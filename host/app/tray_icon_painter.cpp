#include "tray_icon_painter.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quorvex::host {
namespace {

struct MarkColours {
  QColor screen;
  QColor disc;
};

constexpr MarkColours kIdle{QColor(0x6f, 0x9b, 0xff), QColor(0xc9, 0xd3, 0xe6)};
constexpr MarkColours kActive{QColor(0x2f, 0xd0, 0x7a), QColor(0xff, 0xa7, 0x3d)};

QPixmap drawMark(int size, const MarkColours& colours) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 18.0, size / 18.0);  // drawn on an 18 × 18 grid

  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.screen);
  painter.drawRoundedRect(QRectF(1.0, 4.0, 9.0, 7.0), 1.8, 1.8);
  painter.drawRect(QRectF(4.5, 11.0, 2.0, 2.0));

  QPainterPath disc;
  disc.addEllipse(QPointF(13.0, 10.0), 4.0, 4.0);
  QPainterPath ring;
  ring.addEllipse(QPointF(13.0, 10.0), 2.8, 2.8);
  QPainterPath hole;
  hole.addEllipse(QPointF(13.0, 10.0), 1.8, 1.8);
  painter.setBrush(colours.disc);
  painter.drawPath(disc.subtracted(ring).united(hole));
  return pixmap;
}

}  // namespace

QIcon productMarkIcon(bool remoteActive) {
  const MarkColours& colours = remoteActive ? kActive : kIdle;
  QIcon icon;
  for (int size : {18, 36, 64}) icon.addPixmap(drawMark(size, colours));
  return icon;
}

}  // namespace quorvex::host
