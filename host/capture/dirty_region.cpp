#include "host/capture/dirty_region.hpp"

#include <algorithm>

namespace quorvex::host {

using webrtc::FrameRect;

void DirtyRegion::add(const FrameRect& rect) {
  if (rect.empty()) return;
  for (const FrameRect& existing : rects_) {
    if (existing.intersected(rect) == rect) return;  // already covered
  }
  std::erase_if(rects_, [&rect](const FrameRect& existing) { return rect.intersected(existing) == existing; });
  rects_.push_back(rect);
  if (rects_.size() > kMaxRects) {
    FrameRect bounding;
    for (const FrameRect& each : rects_) bounding = bounding.united(each);
    rects_.assign(1, bounding);
  }
}

void DirtyRegion::add(const DirtyRegion& other) {
  for (const FrameRect& rect : other.rects_) add(rect);
}

}  // namespace quorvex::host
