/*
 * Keeps a grey I420 picture in one contiguous buffer that tests can repaint, and hands it out
 * either as plane pointers into that buffer or as a frame with its own copy.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/webrtc/impl/h264_encoder.hpp"
#include "common/webrtc/video_frame.hpp"

namespace quorvex::webrtc::testing {

// An I420 picture the tests paint grey levels on (neutral chroma).
struct I420TestPicture {
  int width;
  int height;
  std::vector<std::uint8_t> data;

  // Luma takes a byte per pixel, the two quarter-size chroma planes half as much together: 4x2
  // gives 8 + 2 + 2 = 12 bytes. Width and height must be even.
  I420TestPicture(int w, int h, std::uint8_t luma) : width(w), height(h), data(std::size_t(w) * h * 3 / 2, 128) {
    std::fill_n(data.begin(), std::size_t(w) * h, luma);
  }
  // The rectangle is not clipped, so it must lie inside the picture.
  void paint(const FrameRect& rect, std::uint8_t luma) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      std::fill_n(data.begin() + std::ptrdiff_t(y) * width + rect.x, rect.width, luma);
    }
  }
  // The pointers reach into data: they show later painting and die with this object.
  impl::I420Picture planes() const {
    impl::I420Picture picture;
    picture.planes[0] = data.data();
    picture.planes[1] = data.data() + std::size_t(width) * height;
    picture.planes[2] = picture.planes[1] + std::size_t(width) * height / 4;
    picture.strides[0] = width;
    picture.strides[1] = picture.strides[2] = width / 2;
    return picture;
  }
  // A frame holding a copy of the pixels as they are now.
  VideoFrame frame(std::optional<std::vector<FrameRect>> changed) const {
    auto copy = std::make_shared<std::vector<std::uint8_t>>(data);
    VideoFrame frame;
    // Aliasing pointer: the frame's pixels keep the whole copied vector alive.
    frame.pixels = std::shared_ptr<const std::uint8_t>(copy, copy->data());
    frame.format = VideoFrame::Format::i420;
    frame.width = width;
    frame.height = height;
    frame.offsets[1] = std::size_t(width) * height;
    frame.offsets[2] = frame.offsets[1] + std::size_t(width) * height / 4;
    frame.strides[0] = width;
    frame.strides[1] = frame.strides[2] = width / 2;
    frame.size = data.size();
    frame.changed = std::move(changed);
    return frame;
  }
};

}  // namespace quorvex::webrtc::testing
