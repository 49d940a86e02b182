/*
 * Paints the product mark on transparent squares of 18, 36 and 64 pixels and bundles them in one
 * icon, so Qt can choose a suitable size rather than scale a single drawing.
 */
#include "tray_icon_painter.hpp"

#include <QPainter>
#include <QPixmap>

#include "common/brand/product_mark_painter.hpp"

namespace quorvex::host {
namespace {

QPixmap drawMark(int size, const brand::MarkColours& colours) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  brand::paintProductMark(painter, QRectF(0, 0, size, size), colours);
  return pixmap;
}

}  // namespace

QIcon productMarkIcon(bool remoteActive) {
  const brand::MarkColours& colours = remoteActive ? brand::kActiveMarkColours : brand::kIdleMarkColours;
  QIcon icon;
  for (int size : {18, 36, 64}) icon.addPixmap(drawMark(size, colours));
  return icon;
}

}  // namespace quorvex::host
