#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace quorvex::brand {

// The two colours of the mark: the screen and the disc beside it.
struct MarkColours {
  QColor screen;
  QColor disc;
};

// Calm blue and grey while nothing happens; green and amber while a remote session runs.
inline const MarkColours kIdleMarkColours{QColor(0x6f, 0x9b, 0xff), QColor(0xc9, 0xd3, 0xe6)};
inline const MarkColours kActiveMarkColours{QColor(0x2f, 0xd0, 0x7a), QColor(0xff, 0xa7, 0x3d)};

// The product mark: a small rounded screen on its stand beside a disc with a ring cut out,
// drawn into the largest square centred in `bounds`. The painter's state is kept.
void paintProductMark(QPainter& painter, const QRectF& bounds, const MarkColours& colours = kIdleMarkColours);

}  // namespace quorvex::brand
