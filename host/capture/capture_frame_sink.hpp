#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "host/capture/dirty_region.hpp"

namespace quorvex::host {

enum class CapturePixelFormat {
  bgrx8888,  // 32 bits per pixel, blue first in memory, the fourth byte unused
  i420,      // 8-bit Y'CbCr 4:2:0 (BT.601, video range) in three planes: Y, then Cb, then Cr
};

// One captured picture of the display at its own pixel size. The pixels stay valid while a
// copy of `pixels` is held, so a sink may keep the frame without copying it; the capture
// reuses the buffer only once every holder has let go.
struct CaptureFrame {
  std::shared_ptr<const std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;  // of the first plane
  CapturePixelFormat format = CapturePixelFormat::bgrx8888;
  std::int64_t timestampNs = 0;
  // i420 only: where each plane starts in `pixels` and its bytes per row.
  std::size_t planeOffsets[3] = {0, 0, 0};
  int planeStrides[3] = {0, 0, 0};
  std::size_t byteSize = 0;  // bytes held at `pixels`; 0 means bytesPerRow × height
  // Where this picture differs from the one delivered before it; unset when not known.
  std::optional<DirtyRegion> changed;
};

// Where captured frames go (the session's video sender). Conversion to the encoder's format
// and scaling to the capture size happen behind it.
class CaptureFrameSink {
 public:
  virtual ~CaptureFrameSink() = default;
  // The size the encoder should produce and the frame rate, told before each new stream.
  virtual void adaptOutputFormat(int captureWidth, int captureHeight, int fps) = 0;
  // Called on the capture thread.
  virtual void deliverFrame(const CaptureFrame& frame) = 0;
};

}  // namespace quorvex::host
