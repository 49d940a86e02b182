#include "common/webrtc/impl/send_rate_controller.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;

// Growth per second while the target is in use: fast until the path first pushed back, then
// gently, so a link that just dropped packets is not flooded again at once.
constexpr double kStartGrowthPerSecond = 2.0;
constexpr double kGrowthPerSecond = 1.15;
// Loss below this is the link's own (radio, a busy router) and says nothing about the rate;
// above the second bound the rate is too high (the usual receiver-report rule).
constexpr double kHarmlessLoss = 0.02;
constexpr double kCongestionLoss = 0.10;
// The target counts as used when the last half second sent at least this share of it.
constexpr double kUsedShare = 0.5;
constexpr auto kUseWindow = 500ms;
// One cut per round of feedback: later reports still describe the rate before the cut.
constexpr auto kMinCutInterval = 300ms;
// Loss is judged over this long and this many packets: fewer say little (one lost of five).
constexpr auto kLossWindow = 1s;
constexpr int kMinLossSample = 50;
// A receiver estimate older than this no longer limits (the receiver stopped sending them).
constexpr auto kReceiverEstimateLifetime = 3s;

}  // namespace

SendRateController::SendRateController(int capBps, Clock::time_point now)
    : capBps_(std::max(capBps, kFloorBps)),
      estimateBps_(std::min(kStartBps, capBps_)),
      lastUpdate_(now) {}

void SendRateController::setCap(int bps) {
  capBps_ = std::max(bps, kFloorBps);
  estimateBps_ = std::min(estimateBps_, double(capBps_));
}

void SendRateController::onReceiverEstimate(int bps, Clock::time_point now) {
  const double estimate = std::max(bps, kFloorBps);
  receiverEstimateBps_ = estimate;
  receiverEstimateAt_ = now;
  // The receiver saw packets queue: our own estimate starts again from there.
  if (estimate < estimateBps_) {
    estimateBps_ = estimate;
    congestionSeen_ = true;
  }
}

void SendRateController::onLossReport(int lost, int expected, Clock::time_point now) {
  if (expected <= 0) return;
  reports_.push_back({now, std::clamp(lost, 0, expected), expected});
  while (now - reports_.front().at > kLossWindow) reports_.pop_front();
  int windowLost = 0;
  int windowExpected = 0;
  for (const Report& report : reports_) {
    windowLost += report.lost;
    windowExpected += report.expected;
  }
  if (windowExpected < kMinLossSample) return;
  const double fractionLost = double(windowLost) / double(windowExpected);
  if (fractionLost <= kCongestionLoss || (lastCut_ && now - *lastCut_ < kMinCutInterval)) return;
  cutTo(estimateBps_ * (1.0 - 0.5 * fractionLost), now);
  reports_.clear();  // the next judgement is about the new rate
}

void SendRateController::cutTo(double bps, Clock::time_point now) {
  estimateBps_ = std::max(bps, double(kFloorBps));
  lastCut_ = now;
  congestionSeen_ = true;
}

void SendRateController::onSent(std::size_t bytes, Clock::time_point now) {
  sent_.emplace_back(now, bytes);
  while (!sent_.empty() && now - sent_.front().first > kUseWindow) sent_.pop_front();
}

double SendRateController::sentBpsOver(Clock::duration window, Clock::time_point now) const {
  std::size_t bytes = 0;
  for (const auto& [at, size] : sent_) {
    if (now - at <= window) bytes += size;
  }
  return double(bytes) * 8.0 / std::chrono::duration<double>(window).count();
}

void SendRateController::update(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - lastUpdate_).count();
  lastUpdate_ = now;
  if (seconds <= 0) return;
  // Only a target that binds may grow: the receiver's estimate or the cap stop it otherwise.
  const bool binding = double(target()) >= estimateBps_ - 1.0;
  const bool used = sentBpsOver(kUseWindow, now) >= kUsedShare * estimateBps_;
  const bool recentlyCut = lastCut_ && now - *lastCut_ < 1s;
  if (!binding || !used || recentlyCut) return;
  const double growth = congestionSeen_ ? kGrowthPerSecond : kStartGrowthPerSecond;
  estimateBps_ = std::min(estimateBps_ * std::pow(growth, seconds), double(capBps_));
}

int SendRateController::target() const {
  double target = std::min(estimateBps_, double(capBps_));
  if (receiverEstimateBps_ && lastUpdate_ - receiverEstimateAt_ < kReceiverEstimateLifetime) {
    target = std::min(target, *receiverEstimateBps_);
  }
  return int(std::max(target, double(kFloorBps)));
}

}  // namespace quorvex::webrtc::impl
