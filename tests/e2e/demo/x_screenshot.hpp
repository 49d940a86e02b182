#pragma once

#include <QImage>
#include <QRect>

namespace quorvex::demo {

// What the X display named by DISPLAY shows inside `area` (the whole screen when empty).
QImage grabScreen(const QRect& area = {});

}  // namespace quorvex::demo
