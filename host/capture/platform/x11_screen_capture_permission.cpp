#include "x11_screen_capture_permission.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace quorvex::host {
namespace {

// Xlib's default error handler ends the process; a failed read must only answer false.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool X11ScreenCapturePermission::isGranted() const {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  static std::mutex handlerLock;
  std::lock_guard<std::mutex> guard(handlerLock);
  auto* previous = XSetErrorHandler(ignoreXError);
  XImage* pixel = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  const bool readable = pixel != nullptr;
  if (pixel != nullptr) XDestroyImage(pixel);
  XCloseDisplay(display);
  return readable;
}

}  // namespace quorvex::host
