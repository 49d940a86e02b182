/*
 * Translates captured frames into the sender's frame type, passing the pixel reference along with
 * its layout. Each call locks the sender for its own duration, so a session closing meanwhile
 * cannot destroy it halfway through a push.
 */
#pragma once

#include <memory>

#include "common/webrtc/video_sender.hpp"
#include "host/capture/capture_frame_sink.hpp"

namespace quorvex::host {

// Hands captured frames to the session's video sender, without copying them. Holds the
// sender weakly: frames that arrive after the session closed go nowhere.
class VideoTrackSink final : public CaptureFrameSink {
 public:
  explicit VideoTrackSink(std::weak_ptr<webrtc::VideoSender> sender) : sender_(std::move(sender)) {}

  void adaptOutputFormat(int captureWidth, int captureHeight, int fps) override {
    if (auto sender = sender_.lock()) sender->setOutputFormat(captureWidth, captureHeight, fps);
  }

  void deliverFrame(const CaptureFrame& frame) override {
    auto sender = sender_.lock();
    if (!sender) return;
    webrtc::VideoFrame out;
    out.pixels = frame.pixels;
    out.width = frame.width;
    out.height = frame.height;
    out.timestampNs = frame.timestampNs;
    // An absent change list stays absent, which differs from a present but empty one.
    if (frame.changed) {
      auto& changed = out.changed.emplace();
      for (const PixelRect& rect : frame.changed->rects()) changed.push_back({rect.x, rect.y, rect.width, rect.height});
    }
    if (frame.format == CapturePixelFormat::i420) {
      out.format = webrtc::VideoFrame::Format::i420;
      for (int plane = 0; plane < 3; ++plane) {
        out.offsets[plane] = frame.planeOffsets[plane];
        out.strides[plane] = frame.planeStrides[plane];
      }
      out.size = frame.byteSize;
    } else {
      // Other formats are one packed plane. A row of 7,680 bytes and 1,080 rows give 8,294,400
      // bytes; widening before the multiplication keeps it out of int range limits.
      out.strides[0] = frame.bytesPerRow;
      out.size = static_cast<std::size_t>(frame.bytesPerRow) * static_cast<std::size_t>(frame.height);
    }
    sender->pushFrame(out);
  }

 private:
  std::weak_ptr<webrtc::VideoSender> sender_;
};

}  // namespace quorvex::host
