#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>

#include "common/protocol/result.hpp"
#include "host/capture/dirty_region.hpp"

namespace quorvex::host {

// A 32-bit ZPixmap image in a shared-memory segment that the X server writes into.
class X11ShmImage {
 public:
  static Result<std::unique_ptr<X11ShmImage>> create(Display* display, int width, int height);
  ~X11ShmImage();
  X11ShmImage(const X11ShmImage&) = delete;
  X11ShmImage& operator=(const X11ShmImage&) = delete;

  std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(image_->data); }
  int bytesPerRow() const { return image_->bytes_per_line; }
  int width() const { return image_->width; }
  int height() const { return image_->height; }

  // Reads `rect` of `drawable` (its own coordinates) and places it at `at` in this image. A
  // rect as wide as the image lands in place; narrower ones go through `scratch`, since the
  // server writes rows of the rect's own width.
  bool read(Display* display, Drawable drawable, const webrtc::FrameRect& rect, int atX, int atY, X11ShmImage& scratch);

 private:
  X11ShmImage() = default;
  // A header over part of this segment: `width`×`height` starting at `offset` bytes.
  bool readInto(Display* display, Drawable drawable, int x, int y, int width, int height, std::size_t offset);

  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

}  // namespace quorvex::host
