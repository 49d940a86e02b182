/*
 * Copies pixels of the X root window into a QImage over a connection opened and closed within the
 * call; no display, no overlap with the screen or no 32-bit pixels gives a null image.
 */
#include "x_screenshot.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace quorvex::demo {

QImage grabScreen(const QRect& area) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  const QRect screen(0, 0, attributes.width, attributes.height);
  // XGetImage fails on a rectangle that leaves the screen, so the area is clipped: 100 wide at x
  // 1900 on a 1920 screen becomes 20.
  const QRect wanted = area.isEmpty() ? screen : area.intersected(screen);
  QImage image;
  if (!wanted.isEmpty()) {
    XImage* pixels = XGetImage(display, root, wanted.x(), wanted.y(), wanted.width(), wanted.height(), AllPlanes, ZPixmap);
    if (pixels != nullptr && pixels->bits_per_pixel == 32) {
      image = QImage(wanted.width(), wanted.height(), QImage::Format_RGB32);
      for (int row = 0; row < wanted.height(); ++row) {
        // Rows go one at a time because the two images may pad their lines differently.
        std::memcpy(image.scanLine(row), pixels->data + row * pixels->bytes_per_line, wanted.width() * 4);
      }
    }
    if (pixels != nullptr) XDestroyImage(pixels);
  }
  XCloseDisplay(display);
  return image;
}

}  // namespace quorvex::demo
