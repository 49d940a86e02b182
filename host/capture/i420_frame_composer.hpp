#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/webrtc/video_frame.hpp"
#include "host/capture/dirty_region.hpp"

namespace quorvex::host {

// The mouse pointer to draw into frames: premultiplied ARGB pixels, placed in frame coordinates.
struct CursorImage {
  webrtc::FrameRect rect;
  std::vector<std::uint32_t> argb;  // rect.width × rect.height
};

// Turns a BGRx mirror of the screen into I420 frames for the encoder, converting only what
// changed. Frames are handed out without copying from a small ring of pictures; each picture
// remembers what changed since it was last filled (and where its cursor was), so a picture
// the sink still held during some changes catches up when it is filled again. Each frame says
// where it differs from the one handed out before it.
// One thread at a time (the capture thread); the frames it returns may travel anywhere.
class I420FrameComposer {
 public:
  I420FrameComposer(int width, int height, int ringSize);
  ~I420FrameComposer();
  I420FrameComposer(const I420FrameComposer&) = delete;
  I420FrameComposer& operator=(const I420FrameComposer&) = delete;

  // The mirror changed in `region` (frame coordinates).
  void markChanged(const DirtyRegion& region);
  // The next frame from the mirror (BGRx, `mirrorStride` bytes per row), with `cursor` drawn
  // in; nothing when the sink still holds every picture (the changes wait for the next call).
  std::optional<webrtc::VideoFrame> compose(const std::uint8_t* mirror, int mirrorStride,
                                            const std::optional<CursorImage>& cursor);

  // Pixels converted by the last compose, for figures and tests.
  long long lastConvertedArea() const { return lastConvertedArea_; }

 private:
  struct Picture;
  void convert(const std::uint8_t* source, int sourceStride, const webrtc::FrameRect& rect, Picture& picture) const;

  const int width_;
  const int height_;
  const webrtc::FrameRect bounds_;
  int strideY_ = 0;
  int strideUV_ = 0;
  std::size_t offsetU_ = 0;
  std::size_t offsetV_ = 0;
  std::size_t size_ = 0;
  std::vector<std::shared_ptr<Picture>> ring_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> cursorScratch_;
  DirtyRegion changedSinceDelivered_;  // what the next frame shows differently from the last one
  webrtc::FrameRect cursorDelivered_;  // where the last frame showed the cursor
  long long lastConvertedArea_ = 0;
};

}  // namespace quorvex::host
