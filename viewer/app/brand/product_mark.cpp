#include "viewer/app/brand/product_mark.hpp"

#include <QPainter>

#include "common/brand/product_mark_painter.hpp"

namespace quorvex::viewer {

void paintProductMark(QPainter& painter, const QRectF& bounds, QColor screen, QColor disc) {
  brand::paintProductMark(painter, bounds, brand::MarkColours{screen, disc});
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
