#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/webrtc/impl/h264_encoder.hpp"
#include "common/webrtc/impl/picture_fitter.hpp"
#include "common/webrtc/video_sender.hpp"

namespace quorvex::webrtc::impl {

// The encoder's own thread: takes the newest submitted frame, fits it to the output size and
// encodes it. Submitting never blocks; a frame still waiting when the next one comes is
// replaced, and its changes carry over to the newer frame so no change is skipped.
class EncodeLoop {
 public:
  struct Hooks {
    // The stream's format changed (before its first picture, and whenever the size or rate
    // changes, which starts again with a key frame).
    std::function<void(const H264EncoderSettings&)> formatChanged;
    std::function<void(const EncodedPicture&)> encoded;
  };

  EncodeLoop(Hooks hooks, int maxBitrateKbps);
  ~EncodeLoop();
  EncodeLoop(const EncodeLoop&) = delete;
  EncodeLoop& operator=(const EncodeLoop&) = delete;

  void submit(const VideoFrame& frame);
  // Width and height 0: the input's own size.
  void setOutputFormat(int width, int height, int fps);
  void setMaxBitrate(int kbps);
  // The next picture encoded is a key frame.
  void forceKeyFrame();
  // No picture is delivered after this returns.
  void stop();

 private:
  struct Settings {
    int width = 0;
    int height = 0;
    int fps = 30;
    int maxBitrateKbps = 0;
  };
  void run();
  void encode(const VideoFrame& frame, const Settings& settings, bool keyFrame);

  const Hooks hooks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<VideoFrame> waiting_;
  Settings settings_;
  bool keyFrameRequested_ = false;
  bool stopping_ = false;
  std::thread thread_;

  // The thread's own.
  std::unique_ptr<H264Encoder> encoder_;
  PictureFitter fitter_;
  EncodedPicture output_;
  bool lastEncoded_ = false;
};

}  // namespace quorvex::webrtc::impl
