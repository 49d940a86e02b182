#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace quorvex::webrtc::impl {

// The video sender's idea of what the path carries, from the receiver's feedback: its bandwidth
// estimate (REMB), which falls when packets queue up on the way, and the share of packets lost
// in its reports. The encoder targets `target()`, which never exceeds the cap the viewer chose.
//
// The stream starts at a modest rate (a key frame at the cap could flood a slow uplink for a
// second) and climbs while it is being used; a report of heavy loss cuts it, a lower receiver
// estimate brings it down at once. A screen is often still: while the sender uses well under
// its target the target holds, so an idle minute neither inflates nor deflates it.
// One thread at a time.
class SendRateController {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kFloorBps = 150'000;
  static constexpr int kStartBps = 2'000'000;

  SendRateController(int capBps, Clock::time_point now);

  void setCap(int bps);
  // The receiver's estimate of what reaches it (REMB, bit/s).
  void onReceiverEstimate(int bps, Clock::time_point now);
  // One receiver report: of `expected` packets since its last one, `lost` never arrived.
  // Reports come several times a second and each covers a handful of packets, so the loss is
  // judged over the last second's reports together.
  void onLossReport(int lost, int expected, Clock::time_point now);
  // Bytes handed to the network, for telling a used target from an idle one.
  void onSent(std::size_t bytes, Clock::time_point now);
  // Lets the target climb by the time passed; call it every few tens of milliseconds.
  void update(Clock::time_point now);

  int target() const;
  int cap() const { return capBps_; }
  // The path pushed back at least once: until then a target below the cap only means the
  // stream is still climbing from its start.
  bool pathPushedBack() const { return congestionSeen_; }

 private:
  double sentBpsOver(Clock::duration window, Clock::time_point now) const;
  void cutTo(double bps, Clock::time_point now);

  int capBps_;
  double estimateBps_;                       // the sender's own, from loss and use
  std::optional<double> receiverEstimateBps_;
  Clock::time_point receiverEstimateAt_{};
  Clock::time_point lastUpdate_;
  std::optional<Clock::time_point> lastCut_;
  bool congestionSeen_ = false;
  std::deque<std::pair<Clock::time_point, std::size_t>> sent_;
  struct Report {
    Clock::time_point at;
    int lost;
    int expected;
  };
  std::deque<Report> reports_;
};

}  // namespace quorvex::webrtc::impl
