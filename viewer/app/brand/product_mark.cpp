/*
 * Draws the mark from plain shapes, scaled to the largest centred square that fits, for the widget
 * here and for callers with a painter of their own. The caller's painter state is restored at the
 * end.
 */
#include "viewer/app/brand/product_mark.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace quorvex::viewer {

void paintProductMark(QPainter& painter, const QRectF& bounds, QColor screen, QColor disc) {
  const double side = std::min(bounds.width(), bounds.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(bounds.center().x() - side / 2, bounds.center().y() - side / 2);
  painter.scale(side / 18.0, side / 18.0);  // drawn on an 18 × 18 grid
  painter.setPen(Qt::NoPen);
  painter.setBrush(screen);
  painter.drawRoundedRect(QRectF(1.0, 4.0, 9.0, 7.0), 1.8, 1.8);
  painter.drawRect(QRectF(4.5, 11.0, 2.0, 2.0));
  QPainterPath outer;
  outer.addEllipse(QPointF(13.0, 10.0), 4.0, 4.0);
  QPainterPath ring;
  ring.addEllipse(QPointF(13.0, 10.0), 2.8, 2.8);
  QPainterPath centre;
  centre.addEllipse(QPointF(13.0, 10.0), 1.8, 1.8);
  painter.setBrush(disc);
  // Cutting the 2.8 disc from the 4.0 disc and adding the 1.8 disc back leaves a real gap between
  // radius 1.8 and 2.8, through which any background shows.
  painter.drawPath(outer.subtracted(ring).united(centre));
  painter.restore();
}

ProductMark::ProductMark(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void ProductMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintProductMark(painter, rect());
}

}  // namespace quorvex::viewer
