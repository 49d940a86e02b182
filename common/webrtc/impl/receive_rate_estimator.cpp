#include "common/webrtc/impl/receive_rate_estimator.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;

constexpr double kRtpClockPerMs = 90.0;
// Queue delay that counts as a full link, when it lasts this many frames in a row. A short link
// queue (a home router's) holds 50–200 ms; the first packet of a frame leaves the sender at
// once, so its delay is the path's.
constexpr double kOveruseDelayMs = 50.0;
constexpr int kOveruseFrames = 4;
// The lowest delay of this window is the empty path's.
constexpr auto kBaseDelayWindow = 10s;
constexpr auto kLossWindow = 1s;
constexpr double kOveruseLoss = 0.10;
// Fewer packets than this say little about the loss (one lost of five).
constexpr std::size_t kMinLossSample = 50;
constexpr auto kRateWindow = 500ms;
// After a cut, what arrives still left the sender before it heard of it.
constexpr auto kMinCutInterval = 500ms;
constexpr double kCutShare = 0.85;
constexpr double kGrowthPerSecond = 1.25;
// Back near the rate at which the path last pushed back, the estimate creeps: a fast climb
// there overshoots into the link's queue every few seconds, and each overshoot is a hiccup.
constexpr double kGrowthNearLimitPerSecond = 1.08;
constexpr double kNearLimitShare = 0.9;
// The estimate grows only while the stream uses it, and never beyond this share of what
// arrives: what the path carries above that is unknown.
constexpr double kUsedShare = 0.5;
constexpr double kMaxOverIncoming = 1.5;
// A link that limits the stream pushes back every several seconds; one quiet spell is no
// proof it stopped.
constexpr auto kCongestedMemory = 15s;

}  // namespace

void ReceiveRateEstimator::onPacket(const Packet& packet) {
  arrivals_.emplace_back(packet.arrival, packet.bytes);
  while (!arrivals_.empty() && packet.arrival - arrivals_.front().first > 1s) arrivals_.pop_front();
  countSequence(packet.sequence, packet.arrival);

  if (lastTimestamp_ == packet.rtpTimestamp) return;  // a later packet of the same frame
  if (lastTimestamp_) {
    const auto step = std::int32_t(packet.rtpTimestamp - *lastTimestamp_);
    if (step < 0) return;  // a late packet of an earlier frame
    unwrappedTimestamp_ += step;
  } else {
    clockOrigin_ = packet.arrival;
  }
  lastTimestamp_ = packet.rtpTimestamp;
  const double arrivalMs = std::chrono::duration<double, std::milli>(packet.arrival - *clockOrigin_).count();
  onFrameStart(arrivalMs - double(unwrappedTimestamp_) / kRtpClockPerMs, packet.arrival);
}

void ReceiveRateEstimator::onRetransmission(std::size_t bytes, Clock::time_point arrival) {
  arrivals_.emplace_back(arrival, bytes);
}

void ReceiveRateEstimator::countSequence(std::uint16_t sequence, Clock::time_point arrival) {
  if (highestSequence_) {
    const auto step = std::int16_t(std::uint16_t(sequence - *highestSequence_));
    if (step <= 0) return;  // reordered or repeated: counted as missed already
    for (int missed = 1; missed < step; ++missed) sequenceFate_.emplace_back(arrival, false);
  }
  highestSequence_ = sequence;
  sequenceFate_.emplace_back(arrival, true);
  while (!sequenceFate_.empty() && arrival - sequenceFate_.front().first > kLossWindow) sequenceFate_.pop_front();
  const auto missed = std::count_if(sequenceFate_.begin(), sequenceFate_.end(), [](const auto& f) { return !f.second; });
  lossFraction_ = sequenceFate_.empty() ? 0.0 : double(missed) / double(sequenceFate_.size());
  if (lossFraction_ > kOveruseLoss && sequenceFate_.size() >= kMinLossSample) overuse(arrival);
}

void ReceiveRateEstimator::onFrameStart(double oneWayMs, Clock::time_point arrival) {
  while (!delays_.empty() && delays_.back().second >= oneWayMs) delays_.pop_back();
  delays_.emplace_back(arrival, oneWayMs);
  while (arrival - delays_.front().first > kBaseDelayWindow) delays_.pop_front();
  queueDelayMs_ = oneWayMs - delays_.front().second;
  framesOverThreshold_ = queueDelayMs_ > kOveruseDelayMs ? framesOverThreshold_ + 1 : 0;
  if (framesOverThreshold_ >= kOveruseFrames) overuse(arrival);
}

void ReceiveRateEstimator::overuse(Clock::time_point now) {
  if (lastCut_ && now - *lastCut_ < kMinCutInterval) return;
  // Below what arrives, and below the estimate itself: a queue that still grows after a cut
  // means the sender sends more than it was told (retransmissions, a large frame), so the next
  // cut goes lower. What arrived may be less than the path carries (a still screen sends
  // little): one cut never takes more than half.
  const int incoming = incomingBps(now);
  const int base = estimateBps_ ? std::min(incoming, *estimateBps_) : incoming;
  int cut = std::max(int(kCutShare * base), kFloorBps);
  if (estimateBps_) cut = std::max(cut, *estimateBps_ / 2);
  if (estimateBps_ && *estimateBps_ <= cut) return;
  estimateBps_ = cut;
  limitBps_ = std::max(incoming, kFloorBps);
  lastCut_ = now;
  cutPending_ = true;
}

bool ReceiveRateEstimator::takeCut() { return std::exchange(cutPending_, false); }

void ReceiveRateEstimator::update(Clock::time_point now) {
  const double seconds = lastUpdate_ ? std::chrono::duration<double>(now - *lastUpdate_).count() : 0.0;
  lastUpdate_ = now;
  if (!estimateBps_ || seconds <= 0) return;
  if (!congestedRecently(now)) {
    estimateBps_.reset();  // a quarter minute without pushing back: the path no longer limits
    return;
  }
  if (queueDelayMs_ > kOveruseDelayMs / 2 || (lastCut_ && now - *lastCut_ < kMinCutInterval)) return;
  const double incoming = std::max(incomingBps(now), kFloorBps);
  const double estimate = *estimateBps_;
  if (incoming < kUsedShare * estimate) return;  // the stream does not use it: nothing learnt
  const bool nearLimit = estimate >= kNearLimitShare * double(limitBps_);
  const double grown =
      estimate * std::pow(nearLimit ? kGrowthNearLimitPerSecond : kGrowthPerSecond, seconds);
  estimateBps_ = int(std::max(estimate, std::min({grown, kMaxOverIncoming * incoming, 1e9})));
}

int ReceiveRateEstimator::incomingBps(Clock::time_point now) const {
  std::size_t bytes = 0;
  for (const auto& [at, size] : arrivals_) {
    if (now - at <= kRateWindow) bytes += size;
  }
  return int(double(bytes) * 8.0 / std::chrono::duration<double>(kRateWindow).count());
}

bool ReceiveRateEstimator::congestedRecently(Clock::time_point now) const {
  return lastCut_ && now - *lastCut_ < kCongestedMemory;
}

}  // namespace quorvex::webrtc::impl
