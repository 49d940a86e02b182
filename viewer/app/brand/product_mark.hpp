#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace quorvex::viewer {

// The product mark: a small rounded screen beside a disc with a ring cut out, drawn into
// `bounds` (kept square, centred).
void paintProductMark(QPainter& painter, const QRectF& bounds, QColor screen = QColor(0x6f, 0x9b, 0xff),
                      QColor disc = QColor(0xc9, 0xd3, 0xe6));

// The mark as a fixed-size widget.
class ProductMark : public QWidget {
 public:
  explicit ProductMark(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvex::viewer
