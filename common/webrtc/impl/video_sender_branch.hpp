#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/webrtc/impl/encode_loop.hpp"
#include "common/webrtc/impl/frame_pacer.hpp"
#include "common/webrtc/impl/h264_offer.hpp"
#include "common/webrtc/impl/rate_adaptation.hpp"
#include "common/webrtc/video_sender.hpp"

namespace quorvex::webrtc::impl {

// What the encoder has produced so far; written on the streaming thread.
struct EncoderStats {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> keyFrames{0};
  std::atomic<std::int64_t> lastKeyFrameNs{0};  // steady clock
};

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
  void pushFrame(const VideoFrame& frame);
  void setMaxBitrate(int bps);
  void setMaxFramerate(int fps);
  void requestKeyFrame();
  int maxBitrate() const;
  int maxFramerate() const;
  int targetBitrate() const { return rate_->targetBps(); }
  const EncoderStats& stats() const { return *stats_; }

  // Makes the sending caps match a payload of the remote offer, so webrtcbin pairs this
  // branch with the offer's video m-line instead of answering it "inactive".
  void useOfferedPayload(const H264Payload& payload);

  // The pipeline is going away: frames are dropped from now on.
  void detach();

 private:
  VideoSenderBranch() = default;
  void applyTransceiverCaps(int payloadType, const std::string& profileLevelId);
  static void requestKeyFrameOf(const std::shared_ptr<EncodeLoop>& loop, const std::shared_ptr<FramePacer>& pacer);

  GstElement* appsrc_ = nullptr;      // owned references
  GstElement* payloader_ = nullptr;
  GstElement* rtpCaps_ = nullptr;
  GstObject* transceiver_ = nullptr;
  const guint ssrc_ = g_random_int_range(1, G_MAXINT32);

  std::atomic<bool> detached_{false};
  std::shared_ptr<EncoderStats> stats_ = std::make_shared<EncoderStats>();
  std::shared_ptr<EncodeLoop> encodeLoop_;  // seen weakly by the key-frame probe
  std::shared_ptr<FramePacer> pacer_;
  std::shared_ptr<RateAdaptation> rate_;  // seen weakly by the packet pacer and the feedback tap
};

}  // namespace quorvex::webrtc::impl
