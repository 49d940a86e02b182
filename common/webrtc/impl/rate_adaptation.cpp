#include "common/webrtc/impl/rate_adaptation.hpp"

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/webrtc/impl/encode_loop.hpp"
#include "common/webrtc/impl/frame_pacer.hpp"

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;

constexpr double kPacingFactor = 2.5;
constexpr auto kUpdateInterval = 50ms;
// The encoder is retuned only for a change of this share: each retune costs a little.
constexpr double kRetuneShare = 0.05;

int scaled(int side, int percent) { return (side * percent / 100) & ~1; }

// GST_DEBUG=quorvex-rate:5 shows every decision.
GST_DEBUG_CATEGORY_STATIC(rateDebug);
#define GST_CAT_DEFAULT rateDebug

void initDebugCategory() {
  static std::once_flag once;
  std::call_once(once, [] { GST_DEBUG_CATEGORY_INIT(rateDebug, "quorvex-rate", 0, "video sender rate decisions"); });
}

}  // namespace

RateAdaptation::RateAdaptation(std::weak_ptr<EncodeLoop> encoder, std::weak_ptr<FramePacer> pacer, int capBps,
                               int maxFramerate)
    : encoder_(std::move(encoder)),
      pacer_(std::move(pacer)),
      controller_(capBps, Clock::now()),
      maxFramerate_(maxFramerate) {
  initDebugCategory();
}

void RateAdaptation::setCap(int bps) {
  std::lock_guard lock(mutex_);
  controller_.setCap(bps);
  applyLocked(Clock::now());
}

void RateAdaptation::setMaxFramerate(int fps) {
  std::lock_guard lock(mutex_);
  maxFramerate_ = fps;
  appliedFramerate_ = 0;
  applyLocked(Clock::now());
}

void RateAdaptation::setOutputFormat(int width, int height, int fps) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
  fps_ = fps;
  appliedScalePercent_ = 0;  // the new size goes to the encoder whatever the step
  applyLocked(Clock::now());
}

void RateAdaptation::onReceiverEstimate(int bps) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  GST_DEBUG("receiver estimate %d kbit/s", bps / 1000);
  controller_.onReceiverEstimate(bps, now);
  applyLocked(now);
}

void RateAdaptation::onLossReport(int lost, int expected) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  GST_DEBUG("receiver report: %d of %d lost", lost, expected);
  controller_.onLossReport(lost, expected, now);
  applyLocked(now);
}

void RateAdaptation::onSent(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  controller_.onSent(bytes, now);
  if (now - lastUpdate_ >= kUpdateInterval) applyLocked(now);
}

int RateAdaptation::capBps() const {
  std::lock_guard lock(mutex_);
  return controller_.cap();
}

int RateAdaptation::maxFramerate() const {
  std::lock_guard lock(mutex_);
  return maxFramerate_;
}

int RateAdaptation::targetBps() const {
  std::lock_guard lock(mutex_);
  return controller_.target();
}

int RateAdaptation::pacingBps() const {
  std::lock_guard lock(mutex_);
  // Until the path pushes back, the target is only where the climb stands: frames leave at the
  // pace the cap allows, so pacing adds no latency on a fast link.
  const int base = controller_.pathPushedBack() ? controller_.target() : controller_.cap();
  return int(kPacingFactor * base);
}

void RateAdaptation::applyLocked(Clock::time_point now) {
  controller_.update(now);
  lastUpdate_ = now;
  const int target = controller_.target();
  if (auto encoder = encoder_.lock();
      encoder && std::abs(target - appliedBps_) > kRetuneShare * std::max(appliedBps_, 1)) {
    GST_INFO("target %d kbit/s (cap %d)", target / 1000, controller_.cap() / 1000);
    appliedBps_ = target;
  }
  // Raw patches follow the rate the stream is at, not the cap: they are large on the wire, and a
  // small steady change would otherwise cost more than the video of a whole screen.
  const int patchBudget = appliedBps_;
  if (auto encoder = encoder_.lock(); encoder && patchBudget != appliedPatchBudgetBps_) {
    appliedPatchBudgetBps_ = patchBudget;
    encoder->setPatchBudget(patchBudget / 1000);
  }
  // While the stream still climbs from its start rate, frames and size stay whole.
  const QualityLadder::Step step =
      controller_.pathPushedBack() ? ladder_.update(target, width_, height_, now) : QualityLadder::Step{};
  const int framerate = std::min(maxFramerate_, step.maxFramerate);
  if (auto pacer = pacer_.lock(); pacer && framerate != appliedFramerate_) {
    GST_INFO("frame rate %d", framerate);
    appliedFramerate_ = framerate;
    pacer->setMaxFramerate(framerate);
  }
  // The encoder budgets each frame by the rate frames actually come at.
  const H264Encoder::RateLimit limit{appliedBps_ / 1000, framerate, controller_.pathPushedBack()};
  if (auto encoder = encoder_.lock(); encoder && limit != appliedLimit_) {
    appliedLimit_ = limit;
    encoder->setRateLimit(limit);
  }
  // Unknown output size (the input's own): nothing to scale.
  if (auto encoder = encoder_.lock();
      encoder && width_ > 0 && height_ > 0 && step.scalePercent != appliedScalePercent_) {
    GST_INFO("picture at %d %%", step.scalePercent);
    appliedScalePercent_ = step.scalePercent;
    encoder->setOutputFormat(std::max(scaled(width_, step.scalePercent), 2),
                             std::max(scaled(height_, step.scalePercent), 2), fps_);
  }
}

}  // namespace quorvex::webrtc::impl
