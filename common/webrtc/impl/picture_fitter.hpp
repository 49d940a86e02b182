#pragma once

#include <cstdint>
#include <vector>

#include "common/webrtc/impl/frame_changes.hpp"
#include "common/webrtc/impl/h264_encoder.hpp"
#include "common/webrtc/video_frame.hpp"

namespace quorvex::webrtc::impl {

// Brings a pushed frame to the encoder's picture: I420 of the encoder's size. An I420 frame of
// that size (or one pixel more, for odd sides) is used in place; BGRx is converted; another
// size is scaled with its aspect kept and black borders. The changes come along, moved to
// where they land. One thread at a time.
class PictureFitter {
 public:
  struct Fitted {
    I420Picture picture;  // valid while the frame's pixels and this fitter are
    FrameChanges changed;
  };

  Fitted fit(const VideoFrame& frame, int width, int height);

 private:
  struct Planes {
    std::vector<std::uint8_t> data;
    int width = 0;
    int height = 0;
    I420Picture picture() const;
    void resize(int newWidth, int newHeight);
  };

  I420Picture inputAsI420(const VideoFrame& frame);

  Planes converted_;  // a BGRx frame as I420, at its own size
  Planes scaled_;     // the encoder's size, borders included
  FrameRect scaledArea_;
};

}  // namespace quorvex::webrtc::impl
