#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::host {

// A rectangle of pixels: left, top, width, height.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  long long area() const { return empty() ? 0 : static_cast<long long>(width) * height; }
  PixelRect intersected(const PixelRect& other) const;
  PixelRect united(const PixelRect& other) const;
  // Grown outwards to even edges (4:2:0 chroma covers 2×2 pixels), then kept inside `bounds`.
  PixelRect alignedToEven(const PixelRect& bounds) const;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The parts of a picture that changed, as a short list of rectangles. Past a few rectangles
// they merge into their bounding box: one larger copy costs less than many small round trips.
class DirtyRegion {
 public:
  static constexpr std::size_t kMaxRects = 16;

  void add(const PixelRect& rect);
  void add(const DirtyRegion& other);
  void clear() { rects_.clear(); }
  bool empty() const { return rects_.empty(); }
  const std::vector<PixelRect>& rects() const { return rects_; }
  long long area() const;

 private:
  std::vector<PixelRect> rects_;
};

}  // namespace quorvex::host
