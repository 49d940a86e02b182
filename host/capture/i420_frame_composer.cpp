#include "host/capture/i420_frame_composer.hpp"

#include <libyuv/convert.h>

#include <algorithm>
#include <cstring>

namespace quorvex::host {

using webrtc::FrameRect;
using webrtc::VideoFrame;

namespace {

int roundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Premultiplied ARGB over BGRx, in place.
void blendCursor(const CursorImage& cursor, const FrameRect& area, std::uint8_t* pixels, int stride) {
  const FrameRect visible = cursor.rect.intersected(area);
  for (int y = visible.y; y < visible.bottom(); ++y) {
    const std::uint32_t* source = cursor.argb.data() + static_cast<std::size_t>(y - cursor.rect.y) * cursor.rect.width;
    std::uint8_t* target = pixels + static_cast<std::ptrdiff_t>(y - area.y) * stride;
    for (int x = visible.x; x < visible.right(); ++x) {
      const std::uint32_t argb = source[x - cursor.rect.x];
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      std::uint8_t* pixel = target + static_cast<std::ptrdiff_t>(x - area.x) * 4;
      const std::uint32_t inverse = 255 - alpha;
      pixel[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (argb & 0xFF) + pixel[0] * inverse / 255));
      pixel[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((argb >> 8) & 0xFF) + pixel[1] * inverse / 255));
      pixel[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((argb >> 16) & 0xFF) + pixel[2] * inverse / 255));
    }
  }
}

}  // namespace

struct I420FrameComposer::Picture {
  std::vector<std::uint8_t> data;
  DirtyRegion stale;        // changed in the mirror since this picture was last filled
  FrameRect cursorDrawn;    // where this picture shows a cursor over the mirror's pixels
  std::atomic<bool> inUse{false};
};

I420FrameComposer::I420FrameComposer(int width, int height, int ringSize)
    : width_(width), height_(height), bounds_{0, 0, width, height} {
  // GStreamer's own I420 layout, so the frames need no conversion on the way in.
  const int evenHeight = roundUp(height, 2);
  // For 1366×767 the strides are 1368 and 684 and the even height is 768, so U starts at 1368 *
  // 768 = 1050624, V at 1313280, and the picture takes 1575936 bytes.
  strideY_ = roundUp(width, 4);
  strideUV_ = roundUp(roundUp(width, 2) / 2, 4);
  offsetU_ = static_cast<std::size_t>(strideY_) * evenHeight;
  offsetV_ = offsetU_ + static_cast<std::size_t>(strideUV_) * (evenHeight / 2);
  size_ = offsetV_ + static_cast<std::size_t>(strideUV_) * (evenHeight / 2);
  for (int i = 0; i < std::max(ringSize, 1); ++i) {
    auto picture = std::make_shared<Picture>();
    picture->data.resize(size_);
    picture->stale.add(bounds_);  // never filled yet
    ring_.push_back(std::move(picture));
  }
  changedSinceDelivered_.add(bounds_);
}

I420FrameComposer::~I420FrameComposer() = default;

void I420FrameComposer::markChanged(const DirtyRegion& region) {
  DirtyRegion clipped;
  for (const FrameRect& rect : region.rects()) clipped.add(rect.intersected(bounds_));
  if (clipped.empty()) return;
  for (auto& picture : ring_) picture->stale.add(clipped);
  changedSinceDelivered_.add(clipped);
}

void I420FrameComposer::convert(const std::uint8_t* source, int sourceStride, const FrameRect& rect,
                                Picture& picture) const {
  std::uint8_t* data = picture.data.data();
  libyuv::ARGBToI420(source, sourceStride, data + static_cast<std::size_t>(rect.y) * strideY_ + rect.x, strideY_,
                     data + offsetU_ + static_cast<std::size_t>(rect.y / 2) * strideUV_ + rect.x / 2, strideUV_,
                     data + offsetV_ + static_cast<std::size_t>(rect.y / 2) * strideUV_ + rect.x / 2, strideUV_,
                     rect.width, rect.height);
}

std::optional<VideoFrame> I420FrameComposer::compose(const std::uint8_t* mirror, int mirrorStride,
                                                     const std::optional<CursorImage>& cursor) {
  lastConvertedArea_ = 0;
  std::shared_ptr<Picture> picture;
  for (std::size_t i = 0; i < ring_.size() && !picture; ++i) {
    auto& candidate = ring_[(next_ + i) % ring_.size()];
    bool expected = false;
    if (candidate->inUse.compare_exchange_strong(expected, true)) {
      picture = candidate;
      next_ = (next_ + i + 1) % ring_.size();
    }
  }
  if (!picture) return std::nullopt;

  // The old cursor goes (the mirror has what lies under it); the new one is drawn last.
  DirtyRegion dirty = picture->stale;
  dirty.add(picture->cursorDrawn);
  const FrameRect cursorArea = cursor ? cursor->rect.alignedToEven(bounds_) : FrameRect{};
  dirty.add(cursorArea);
  for (const FrameRect& rect : dirty.rects()) {
    const FrameRect aligned = rect.alignedToEven(bounds_);
    if (aligned.empty()) continue;
    convert(mirror + static_cast<std::size_t>(aligned.y) * mirrorStride + static_cast<std::size_t>(aligned.x) * 4,
            mirrorStride, aligned, *picture);
    lastConvertedArea_ += aligned.area();
  }
  picture->stale.clear();
  picture->cursorDrawn = {};
  if (cursor && !cursorArea.empty()) {
    const int stride = cursorArea.width * 4;
    cursorScratch_.resize(static_cast<std::size_t>(stride) * cursorArea.height);
    for (int row = 0; row < cursorArea.height; ++row) {
      std::memcpy(cursorScratch_.data() + static_cast<std::size_t>(row) * stride,
                  mirror + static_cast<std::size_t>(cursorArea.y + row) * mirrorStride +
                      static_cast<std::size_t>(cursorArea.x) * 4,
                  static_cast<std::size_t>(stride));
    }
    blendCursor(*cursor, cursorArea, cursorScratch_.data(), stride);
    convert(cursorScratch_.data(), stride, cursorArea, *picture);
    picture->cursorDrawn = cursorArea;
  }

  DirtyRegion changed = changedSinceDelivered_;
  changed.add(cursorDelivered_);
  changed.add(cursorArea);
  changedSinceDelivered_.clear();
  cursorDelivered_ = picture->cursorDrawn;
  VideoFrame frame;
  frame.pixels = std::shared_ptr<const std::uint8_t>(picture->data.data(),
                                                     [picture](const std::uint8_t*) { picture->inUse = false; });
  frame.format = VideoFrame::Format::i420;
  frame.width = width_;
  frame.height = height_;
  frame.offsets[0] = 0;
  frame.offsets[1] = offsetU_;
  frame.offsets[2] = offsetV_;
  frame.strides[0] = strideY_;
  frame.strides[1] = strideUV_;
  frame.strides[2] = strideUV_;
  frame.size = size_;
  frame.changed = changed.rects();
  return frame;
}

}  // namespace quorvex::host
