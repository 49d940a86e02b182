#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "common/webrtc/impl/h264_encoder.hpp"
#include "common/webrtc/impl/quality_ladder.hpp"
#include "common/webrtc/impl/send_rate_controller.hpp"

namespace quorvex::webrtc::impl {

class EncodeLoop;
class FramePacer;

// Where the sender's rate decisions meet the encoder: feedback from the RTCP thread and sent
// bytes from the streaming thread go in; the encoder's bit rate, the frame pacer's rate and the
// picture size come out, each within what the viewer chose. Any thread.
class RateAdaptation {
 public:
  using Clock = std::chrono::steady_clock;

  RateAdaptation(std::weak_ptr<EncodeLoop> encoder, std::weak_ptr<FramePacer> pacer, int capBps, int maxFramerate);

  // The viewer's choices: caps the path's rate never exceeds.
  void setCap(int bps);
  void setMaxFramerate(int fps);
  void setOutputFormat(int width, int height, int fps);

  void onReceiverEstimate(int bps);
  void onLossReport(int lost, int expected);
  void onSent(std::size_t bytes);

  int capBps() const;
  int maxFramerate() const;
  int targetBps() const;
  // How fast packets may leave: above the target so a frame goes out quickly, close enough
  // that a large one does not overflow a slow link's queue once the path has shown its limit.
  int pacingBps() const;

 private:
  void applyLocked(Clock::time_point now);

  const std::weak_ptr<EncodeLoop> encoder_;
  const std::weak_ptr<FramePacer> pacer_;
  mutable std::mutex mutex_;
  SendRateController controller_;
  QualityLadder ladder_;
  int maxFramerate_;
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
  int appliedBps_ = 0;
  int appliedPatchBudgetBps_ = 0;
  int appliedFramerate_ = 0;
  H264Encoder::RateLimit appliedLimit_{};
  int appliedScalePercent_ = 100;
  Clock::time_point lastUpdate_{};
};

}  // namespace quorvex::webrtc::impl
