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

  void deliverFrame(const webrtc::VideoFrame& frame) override {
    if (auto sender = sender_.lock()) sender->pushFrame(frame);
  }

 private:
  std::weak_ptr<webrtc::VideoSender> sender_;
};

}  // namespace quorvex::host
