#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/webrtc/impl/h264_offer.hpp"
#include "common/webrtc/video_sender.hpp"

namespace quorvex::webrtc::impl {

// The GStreamer side of a VideoSender: its elements in the peer connection's pipeline and the
// transceiver they feed.
class VideoSenderBranch {
 public:
  // Builds the branch inside `pipeline` and links it to a new sink pad of `webrtcbin`.
  // nullptr when an element is missing or a link fails.
  static std::unique_ptr<VideoSenderBranch> attach(GstElement* pipeline, GstElement* webrtcbin,
                                                   const VideoSenderConfig& config);
  ~VideoSenderBranch();

  void setOutputFormat(int width, int height, int fps);
  void pushFrame(std::shared_ptr<const std::uint8_t> bgrxPixels, int width, int height, int bytesPerRow,
                 std::int64_t timestampNs);
  void setMaxBitrate(int bps);
  void setMaxFramerate(int fps);
  void requestKeyFrame();
  int maxBitrate() const;
  int maxFramerate() const;
  std::uint64_t encodedBytes() const;

  // Makes the sending caps match a payload of the remote offer, so webrtcbin pairs this
  // branch with the offer's video m-line instead of answering it "inactive".
  void useOfferedPayload(const H264Payload& payload);

  // The pipeline is going away: frames are dropped from now on.
  void detach();

 private:
  VideoSenderBranch() = default;
  void applyTransceiverCaps(int payloadType, const std::string& profileLevelId);

  GstElement* appsrc_ = nullptr;      // owned references
  GstElement* scaleCaps_ = nullptr;
  GstElement* encoder_ = nullptr;
  GstElement* payloader_ = nullptr;
  GstElement* rtpCaps_ = nullptr;
  GstObject* transceiver_ = nullptr;

  std::atomic<bool> detached_{false};
  std::atomic<int> maxBitrateBps_{0};
  std::atomic<int> maxFramerate_{0};
  std::shared_ptr<std::atomic<std::uint64_t>> encodedBytes_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  mutable std::mutex mutex_;  // guards the fields below (capture thread vs. owner thread)
  int inputWidth_ = 0;
  int inputHeight_ = 0;
  int outputFps_ = 30;
  bool haveLastFrame_ = false;
  std::chrono::steady_clock::time_point lastFrameAt_;
};

}  // namespace quorvex::webrtc::impl
