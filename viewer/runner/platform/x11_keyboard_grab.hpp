#pragma once

#include <QWidget>
#include <QPointer>

#include "viewer/runner/keyboard_grab.hpp"

namespace quorvex::viewer {

// An active X keyboard grab on the window over Qt's own X connection. An active grab beats
// the passive grabs through which window managers and desktops catch their shortcuts. Key
// events for this program's other windows (the file picker) still go to them. While held,
// auto-repeat comes as repeated presses (XKB detectable auto-repeat).
class X11KeyboardGrab final : public KeyboardGrab {
 public:
  explicit X11KeyboardGrab(QWidget& window) : window_(&window) {}

  bool grab() override;
  void release() override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace quorvex::viewer
