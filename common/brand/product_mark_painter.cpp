/*
 * Draws the product mark from vector shapes on a small fixed grid, scaled to the shorter side of
 * the bounds.
 */
#include "common/brand/product_mark_painter.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace quorvex::brand {

void paintProductMark(QPainter& painter, const QRectF& bounds, const MarkColours& colours) {
  const double side = std::min(bounds.width(), bounds.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(bounds.center().x() - side / 2, bounds.center().y() - side / 2);
  // Scaling comes after the translation, so the offset stays in the caller's units; a 36-unit side
  // doubles every coordinate below.
  painter.scale(side / 18.0, side / 18.0);  // drawn on an 18 × 18 grid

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
  // Leaves a band from radius 2.8 to 4 and a filled dot of radius 1.8; the background shows
  // between them.
  painter.drawPath(disc.subtracted(ring).united(hole));
  painter.restore();
}

}  // namespace quorvex::brand
