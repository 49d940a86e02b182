#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/webrtc/impl/h264_encoder.hpp"
#include "common/webrtc/impl/picture_fitter.hpp"
#include "common/webrtc/impl/raw_patch_frame.hpp"
#include "common/webrtc/video_sender.hpp"

namespace quorvex::webrtc::impl {

// The encoder's own thread: takes the newest submitted frame, fits it to the output size and
// encodes it. Submitting never blocks; a frame still waiting when the next one comes is
// replaced, and its changes carry over to the newer frame so no change is skipped.
//
// x264 pays for every macroblock of a picture, changed or not (about 3–4 ms for 1080p here).
// So a frame whose few changed macroblocks fit a small budget goes out as a raw patch instead:
// a non-reference picture that skips the rest, made without the encoder. The encoder's next
// picture codes the patch's changes again against its own reference, so up to every other
// picture of a small, steady change costs nothing to make. Raw pictures are large on the wire,
// so they take only a bounded share of each second (see sendPatch).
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
  // The encoder's cap, for the frame rate the pacer lets through, with or without room for
  // large frames (see H264Encoder::RateLimit).
  void setRateLimit(H264Encoder::RateLimit limit);
  // The rate raw patches are measured against: what the path is known to carry.
  void setPatchBudget(int kbps);
  // The next picture encoded is a key frame.
  void forceKeyFrame();
  // No picture is delivered after this returns.
  void stop();

 private:
  struct Settings {
    int width = 0;
    int height = 0;
    int fps = 30;
    H264Encoder::RateLimit rateLimit{0, 60, false};
    int patchBudgetKbps = 0;
  };
  void run();
  void encode(const VideoFrame& frame, const Settings& settings, bool keyFrame);
  bool sendPatch(const I420Picture& picture, int width, int height, const std::vector<std::uint8_t>& unchanged,
                 int patchBudgetKbps);
  static std::size_t maxPatchMacroblocks(int patchBudgetKbps);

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
  std::optional<H264StreamParams> patchParams_;  // when the encoder's stream can take patches
  std::optional<int> lastReferenceFrameNum_;     // of the encoder's last picture
  FrameChanges patchChanges_;                    // set while a patch is the last picture sent
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::size_t>> patchesSent_;  // the last second's
};

}  // namespace quorvex::webrtc::impl
