#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "common/webrtc/video_frame.hpp"

namespace quorvex::testing {

// A colour read back from a captured frame, in 8-bit BGR.
struct Bgr {
  int blue = 0, green = 0, red = 0;
  // 4:2:0 and video range lose a little: "close" is within a few steps per channel.
  bool near(const Bgr& other, int tolerance = 6) const {
    return std::abs(blue - other.blue) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(red - other.red) <= tolerance;
  }
  friend std::ostream& operator<<(std::ostream& out, const Bgr& c) {
    return out << "bgr(" << c.blue << "," << c.green << "," << c.red << ")";
  }
};

// The pixel at (x, y) of a BGRx or I420 (BT.601 video range) frame.
inline Bgr pixelAt(const webrtc::VideoFrame& frame, int x, int y) {
  const std::uint8_t* data = frame.pixels.get();
  if (frame.format == webrtc::VideoFrame::Format::bgrx) {
    const std::uint8_t* pixel = data + static_cast<std::ptrdiff_t>(y) * frame.strides[0] + x * 4;
    return {pixel[0], pixel[1], pixel[2]};
  }
  const double luma = data[frame.offsets[0] + static_cast<std::size_t>(y) * frame.strides[0] + x] - 16.0;
  const double cb = data[frame.offsets[1] + static_cast<std::size_t>(y / 2) * frame.strides[1] + x / 2] - 128.0;
  const double cr = data[frame.offsets[2] + static_cast<std::size_t>(y / 2) * frame.strides[2] + x / 2] - 128.0;
  auto clamp = [](double value) { return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value + 0.5); };
  return {clamp(1.164 * luma + 2.018 * cb), clamp(1.164 * luma - 0.391 * cb - 0.813 * cr),
          clamp(1.164 * luma + 1.596 * cr)};
}

}  // namespace quorvex::testing
