/*
 * Answers the trust question by probing the default X display on each call, over a short-lived
 * connection, so no result is cached between calls.
 */
#include "xtest_accessibility_permission.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorvex::host {

bool XTestAccessibilityPermission::isTrusted() const {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool present = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
  XCloseDisplay(display);
  return present;
}

}  // namespace quorvex::host
