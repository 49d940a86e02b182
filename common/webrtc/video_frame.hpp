#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Header only: the capture builds frames without linking the WebRTC stack.
namespace quorvex::webrtc {

// A rectangle of a frame's pixels: left, top, width, height.
struct FrameRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  long long area() const { return empty() ? 0 : static_cast<long long>(width) * height; }

  FrameRect intersected(const FrameRect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int right = std::min(this->right(), other.right());
    const int bottom = std::min(this->bottom(), other.bottom());
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
  }

  FrameRect united(const FrameRect& other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    const int left = std::min(x, other.x);
    const int top = std::min(y, other.y);
    return {left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
  }

  // Grown outwards to even edges (4:2:0 chroma covers 2×2 pixels), then kept inside `bounds`.
  FrameRect alignedToEven(const FrameRect& bounds) const {
    if (empty()) return {};
    const int left = x & ~1;
    const int top = y & ~1;
    const int right = (this->right() + 1) & ~1;
    const int bottom = (this->bottom() + 1) & ~1;
    return FrameRect{left, top, right - left, bottom - top}.intersected(bounds);
  }

  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

// One picture for the encoder, held (not copied) while the encoder needs it. The pixels stay
// valid while a copy of `pixels` is held, so a receiver may keep the frame without copying it;
// the capture reuses the buffer only once every holder has let go.
struct VideoFrame {
  enum class Format {
    bgrx,  // one plane, 4 bytes per pixel, blue first
    i420,  // Y, Cb, Cr planes (BT.601, video range)
  };
  std::shared_ptr<const std::uint8_t> pixels;
  Format format = Format::bgrx;
  int width = 0;
  int height = 0;
  std::size_t offsets[3] = {0, 0, 0};  // where each plane starts in `pixels`
  int strides[3] = {0, 0, 0};          // bytes per row of each plane
  std::size_t size = 0;                // bytes held at `pixels`
  std::int64_t timestampNs = 0;        // accepted for the capture's sake; frames are stamped on arrival
  // Where this picture differs from the one pushed before it. The encoder codes only the
  // macroblocks these touch and skips the rest unexamined, so it must never leave a change out.
  // Unset: unknown, everything is examined.
  std::optional<std::vector<FrameRect>> changed;
};

}  // namespace quorvex::webrtc
