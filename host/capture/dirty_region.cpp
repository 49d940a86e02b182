/*
 * Does the rectangle arithmetic behind the list of changed areas and keeps that list short. Adding
 * a rectangle drops it if one entry already covers it, and otherwise removes the entries it
 * covers. Entries may still partly overlap.
 */
#include "host/capture/dirty_region.hpp"

#include <algorithm>

namespace quorvex::host {

PixelRect PixelRect::intersected(const PixelRect& other) const {
  const int left = std::max(x, other.x);
  const int top = std::max(y, other.y);
  const int right = std::min(this->right(), other.right());
  const int bottom = std::min(this->bottom(), other.bottom());
  // Rectangles that only touch share no pixels and give the all-zero rectangle.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

PixelRect PixelRect::united(const PixelRect& other) const {
  // Empty operands are skipped, or a default rectangle would stretch the box to the origin.
  if (empty()) return other;
  if (other.empty()) return *this;
  const int left = std::min(x, other.x);
  const int top = std::min(y, other.y);
  return {left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
}

PixelRect PixelRect::alignedToEven(const PixelRect& bounds) const {
  if (empty()) return {};
  const int left = x & ~1;
  const int top = y & ~1;
  // With x = 3 and width = 4, left becomes 2 and right goes from 7 to 8, so the width is 6.
  const int right = (this->right() + 1) & ~1;
  const int bottom = (this->bottom() + 1) & ~1;
  return PixelRect{left, top, right - left, bottom - top}.intersected(bounds);
}

void DirtyRegion::add(const PixelRect& rect) {
  if (rect.empty()) return;
  for (const PixelRect& existing : rects_) {
    if (existing.intersected(rect) == rect) return;  // already covered
  }
  std::erase_if(rects_, [&rect](const PixelRect& existing) { return rect.intersected(existing) == existing; });
  rects_.push_back(rect);
  // The 17th rectangle triggers the merge, leaving one entry.
  if (rects_.size() > kMaxRects) {
    PixelRect bounding;
    for (const PixelRect& each : rects_) bounding = bounding.united(each);
    rects_.assign(1, bounding);
  }
}

void DirtyRegion::add(const DirtyRegion& other) {
  for (const PixelRect& rect : other.rects_) add(rect);
}

// Pixels shared by overlapping entries count once per entry.
long long DirtyRegion::area() const {
  long long total = 0;
  for (const PixelRect& rect : rects_) total += rect.area();
  return total;
}

}  // namespace quorvex::host
