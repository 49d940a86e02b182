#pragma once

#include <QRectF>
#include <QSize>

namespace quorvex::viewer {

inline constexpr QSize kMinimumWindowSize{860, 580};
inline constexpr QSizeF kMaximumInitialWindowSize{1320, 840};
inline constexpr double kInitialWindowShareOfScreen = 0.88;

// The first frame of the window on a screen whose available area (without panels and docks)
// is `available`: 88 % of it, at most 1320 x 840, centred in it.
QRectF initialWindowFrame(const QRectF& available);

}  // namespace quorvex::viewer
