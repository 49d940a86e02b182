#pragma once

#include <chrono>

class QWidget;

namespace quorvex::viewer {

// Lets a widget fade in after `delay`. The widget takes its place in the layout at once
// (nothing moves around it); the effect is removed when the fade ends.
void animateEntrance(QWidget* widget, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                     std::chrono::milliseconds duration = std::chrono::milliseconds(260));

}  // namespace quorvex::viewer
