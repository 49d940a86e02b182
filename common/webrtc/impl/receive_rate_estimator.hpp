#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace quorvex::webrtc::impl {

// The viewer's view of the path, from the video packets as they arrive: how fast they come,
// how many are missing, and whether they start to queue somewhere on the way. Packets that
// queue arrive later and later against the time the sender stamped on them; that growing delay
// shows a full link before it drops anything. On it the estimate falls below what arrives, and
// climbs again while the delay stays low and the stream uses it: quickly far from the rate where
// the path pushed back, slowly near it. The sender hears the estimate as REMB.
// One thread at a time.
class ReceiveRateEstimator {
 public:
  using Clock = std::chrono::steady_clock;

  struct Packet {
    Clock::time_point arrival;
    std::uint32_t rtpTimestamp = 0;  // 90 kHz, stamped by the sender
    std::uint16_t sequence = 0;
    std::size_t bytes = 0;
  };

  static constexpr int kFloorBps = 150'000;

  // Every video packet of the stream's own payload (retransmissions count only as bytes).
  void onPacket(const Packet& packet);
  void onRetransmission(std::size_t bytes, Clock::time_point arrival);
  // Lets the estimate climb by the time passed; call it every few hundred milliseconds.
  void update(Clock::time_point now);

  // None while the path has not pushed back: then nothing limits the sender.
  std::optional<int> estimate() const { return estimateBps_; }
  // True once per cut, for sending the lower estimate at once.
  bool takeCut();
  int incomingBps(Clock::time_point now) const;
  double lossFraction() const { return lossFraction_; }
  // Queue delay over the lowest seen lately (ms).
  double queueDelayMs() const { return queueDelayMs_; }
  // The path limited the stream in the last quarter minute.
  bool congestedRecently(Clock::time_point now) const;

 private:
  void onFrameStart(double oneWayMs, Clock::time_point arrival);
  void overuse(Clock::time_point now);
  void countSequence(std::uint16_t sequence, Clock::time_point arrival);

  std::deque<std::pair<Clock::time_point, std::size_t>> arrivals_;  // the last second's bytes
  std::optional<std::uint32_t> lastTimestamp_;
  std::optional<Clock::time_point> clockOrigin_;
  std::int64_t unwrappedTimestamp_ = 0;
  std::deque<std::pair<Clock::time_point, double>> delays_;  // sliding minimum of one-way delay
  double queueDelayMs_ = 0;
  int framesOverThreshold_ = 0;

  std::optional<std::uint16_t> highestSequence_;
  std::deque<std::pair<Clock::time_point, bool>> sequenceFate_;  // received (true) or missed
  double lossFraction_ = 0;

  std::optional<int> estimateBps_;
  int limitBps_ = 0;  // what arrived when the path last pushed back
  std::optional<Clock::time_point> lastCut_;
  std::optional<Clock::time_point> lastUpdate_;
  bool cutPending_ = false;
};

}  // namespace quorvex::webrtc::impl
