#pragma once

#include "common/webrtc/video_frame.hpp"

namespace quorvex::host {

// Where captured frames go (the session's video sender). Each frame is one picture of the
// display at its own pixel size; conversion to the encoder's format and scaling to the capture
// size happen behind the sink.
class CaptureFrameSink {
 public:
  virtual ~CaptureFrameSink() = default;
  // The size the encoder should produce and the frame rate, told before each new stream.
  virtual void adaptOutputFormat(int captureWidth, int captureHeight, int fps) = 0;
  // Called on the capture thread.
  virtual void deliverFrame(const webrtc::VideoFrame& frame) = 0;
};

}  // namespace quorvex::host
