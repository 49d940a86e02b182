#pragma once

#include <cstddef>
#include <vector>

#include "common/webrtc/video_frame.hpp"

namespace quorvex::host {

// The parts of a picture that changed, as a short list of rectangles. Past a few rectangles
// they merge into their bounding box: one larger copy costs less than many small round trips.
class DirtyRegion {
 public:
  static constexpr std::size_t kMaxRects = 16;

  void add(const webrtc::FrameRect& rect);
  void add(const DirtyRegion& other);
  void clear() { rects_.clear(); }
  bool empty() const { return rects_.empty(); }
  const std::vector<webrtc::FrameRect>& rects() const { return rects_; }

 private:
  std::vector<webrtc::FrameRect> rects_;
};

}  // namespace quorvex::host
