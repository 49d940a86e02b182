/*
 * Turns a frame into an I420 picture of the requested size while copying as little as it can. The
 * fitter first gets the frame as I420, in place or converted into converted_, and returns that
 * when the size already matches. Otherwise it scales into a centred area of scaled_, whose borders
 * are painted anew when the size or the area changes. The returned planes point into the frame or
 * into these buffers, so a later call may overwrite them.
 */
#include "common/webrtc/impl/picture_fitter.hpp"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstring>

namespace quorvex::webrtc::impl {
namespace {

constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;

// The largest area of `width`×`height` with the frame's aspect, centred, on even pixels.
FrameRect letterbox(int frameWidth, int frameHeight, int width, int height) {
  FrameRect area{0, 0, width, height};
  // Cross-multiplying compares the aspects without rounding, in 64 bits so that the products fit.
  // For 1920×1080 into 640×480, 921600 > 691200: the full width stays, the height becomes 1080 *
  // 640 / 1920 = 360 and y becomes 60.
  if (std::int64_t(frameWidth) * height > std::int64_t(frameHeight) * width) {
    area.height = std::max(2, int(std::int64_t(frameHeight) * width / frameWidth) & ~1);
    area.y = ((height - area.height) / 2) & ~1;
  } else {
    area.width = std::max(2, int(std::int64_t(frameWidth) * height / frameHeight) & ~1);
    area.x = ((width - area.width) / 2) & ~1;
  }
  return area;
}

}  // namespace

I420Picture PictureFitter::Planes::picture() const {
  // The three planes lie back to back without padding. Even sides make each chroma plane exactly a
  // quarter of the luma size.
  const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
  I420Picture result;
  result.planes[0] = data.data();
  result.planes[1] = data.data() + lumaSize;
  result.planes[2] = data.data() + lumaSize + lumaSize / 4;
  result.strides[0] = width;
  result.strides[1] = result.strides[2] = width / 2;
  return result;
}

void PictureFitter::Planes::resize(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
  const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
  // assign overwrites old luma and cuts off old chroma, so the resize below fills all the chroma
  // afresh.
  data.assign(lumaSize, kBlackLuma);
  data.resize(lumaSize + lumaSize / 2, kNeutralChroma);
}

I420Picture PictureFitter::inputAsI420(const VideoFrame& frame) {
  if (frame.format == VideoFrame::Format::i420) {
    I420Picture picture;
    for (int plane = 0; plane < 3; ++plane) {
      picture.planes[plane] = frame.pixels.get() + frame.offsets[plane];
      picture.strides[plane] = frame.strides[plane];
    }
    return picture;
  }
  // An odd last column or row is left out, since a chroma sample covers two pixels each way.
  const int evenWidth = frame.width & ~1, evenHeight = frame.height & ~1;
  if (converted_.width != evenWidth || converted_.height != evenHeight) converted_.resize(evenWidth, evenHeight);
  I420Picture target = converted_.picture();
  // libyuv names ARGB by the little-endian word, which is B, G, R, A in memory and so matches
  // BGRx.
  libyuv::ARGBToI420(frame.pixels.get(), frame.strides[0], const_cast<std::uint8_t*>(target.planes[0]),
                     target.strides[0], const_cast<std::uint8_t*>(target.planes[1]), target.strides[1],
                     const_cast<std::uint8_t*>(target.planes[2]), target.strides[2], evenWidth, evenHeight);
  return target;
}

PictureFitter::Fitted PictureFitter::fit(const VideoFrame& frame, int width, int height) {
  const I420Picture input = inputAsI420(frame);
  const int inputWidth = frame.width & ~1, inputHeight = frame.height & ~1;
  if (inputWidth == width && inputHeight == height) return {input, frame.changed};

  const FrameRect area = letterbox(inputWidth, inputHeight, width, height);
  FrameChanges changed;
  if (scaled_.width != width || scaled_.height != height || !(area == scaledArea_)) {
    scaled_.resize(width, height);  // fresh borders; everything counts as changed
    scaledArea_ = area;
  } else if (frame.changed) {
    changed = scaleChanges(*frame.changed, inputWidth, inputHeight, area);
  }
  I420Picture target = scaled_.picture();
  // The chroma planes have half the resolution: an area starting at luma row 60 starts at chroma
  // row 30. The even offsets from letterbox make these halves exact.
  auto* y = const_cast<std::uint8_t*>(target.planes[0]) + std::size_t(area.y) * target.strides[0] + area.x;
  auto* u = const_cast<std::uint8_t*>(target.planes[1]) + std::size_t(area.y / 2) * target.strides[1] + area.x / 2;
  auto* v = const_cast<std::uint8_t*>(target.planes[2]) + std::size_t(area.y / 2) * target.strides[2] + area.x / 2;
  libyuv::I420Scale(input.planes[0], input.strides[0], input.planes[1], input.strides[1], input.planes[2],
                    input.strides[2], inputWidth, inputHeight, y, target.strides[0], u, target.strides[1], v,
                    target.strides[2], area.width, area.height, libyuv::kFilterBilinear);
  return {target, changed};
}

}  // namespace quorvex::webrtc::impl
