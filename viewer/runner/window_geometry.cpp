/*
 * Sizes and centres the first window frame, capping width and height separately, so the screen's
 * proportions may be lost.
 */
#include "window_geometry.hpp"

#include <algorithm>

namespace quorvex::viewer {

QRectF initialWindowFrame(const QRectF& available) {
  const QSizeF size(std::min(available.width() * kInitialWindowShareOfScreen, kMaximumInitialWindowSize.width()),
                    std::min(available.height() * kInitialWindowShareOfScreen, kMaximumInitialWindowSize.height()));
  // An area of 1920 x 1080 at (0, 30) gives 1320 x 840 at (300, 150).
  const QPointF origin(available.x() + (available.width() - size.width()) / 2,
                       available.y() + (available.height() - size.height()) / 2);
  return QRectF(origin, size);
}

}  // namespace quorvex::viewer
