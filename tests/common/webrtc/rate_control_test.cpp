// The rate decisions on their own, fed with feedback sequences as a link would produce them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/webrtc/impl/quality_ladder.hpp"
#include "common/webrtc/impl/receive_rate_estimator.hpp"
#include "common/webrtc/impl/remb_message.hpp"
#include "common/webrtc/impl/send_rate_controller.hpp"

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kCap = 14'000'000;

// ---- the sender ----

// A sender that uses its whole target (a screen in motion) or only a trickle (a still one), with
// receiver feedback arriving as a test scripts it.
struct SenderRun {
  SendRateController controller{kCap, Clock::time_point{}};
  Clock::time_point now{};

  void run(std::chrono::milliseconds duration, bool busy, const std::function<void()>& eachStep = {}) {
    for (auto end = now + duration; now < end; now += 20ms) {
      const double bps = busy ? controller.target() : 50'000;
      controller.onSent(std::size_t(bps / 8 / 50), now);
      if (eachStep) eachStep();
      controller.update(now);
    }
  }
  // Receiver reports every 100 ms: `lostPerMille` of the packets of the last 100 ms missing.
  void reportLoss(std::chrono::milliseconds duration, int lostPerMille, int packetsPer100Ms) {
    int step = 0;
    run(duration, true, [&] {
      if (++step % 5 != 0) return;
      controller.onLossReport(packetsPer100Ms * lostPerMille / 1000, packetsPer100Ms, now);
    });
  }
};

TEST(SendRateControllerTest, StartsModestlyAndClimbsToTheCapWhileTheStreamUsesIt) {
  SenderRun sender;
  EXPECT_EQ(sender.controller.target(), SendRateController::kStartBps);
  EXPECT_FALSE(sender.controller.pathPushedBack());
  sender.run(1s, true);
  EXPECT_GT(sender.controller.target(), int(SendRateController::kStartBps * 1.5)) << "the start climbs quickly";
  sender.run(5s, true);
  EXPECT_EQ(sender.controller.target(), kCap) << "never above the viewer's cap";

  SendRateController capped(1'000'000, Clock::time_point{});
  EXPECT_EQ(capped.target(), 1'000'000) << "a cap below the start rate is the start";
}

TEST(SendRateControllerTest, AStillScreenNeitherInflatesNorDeflatesItsTarget) {
  SenderRun sender;
  sender.run(10s, false);
  EXPECT_EQ(sender.controller.target(), SendRateController::kStartBps);
}

TEST(SendRateControllerTest, TheReceiversEstimateLimitsAtOnceAndTheClimbAfterItIsGentle) {
  SenderRun sender;
  sender.run(3s, true);
  sender.controller.onReceiverEstimate(2'500'000, sender.now);
  EXPECT_EQ(sender.controller.target(), 2'500'000);
  EXPECT_TRUE(sender.controller.pathPushedBack());

  // The receiver's estimate binds while it is fresh: no climb beyond it.
  sender.run(1s, true, [&] { sender.controller.onReceiverEstimate(2'500'000, sender.now); });
  EXPECT_EQ(sender.controller.target(), 2'500'000);

  // Estimates stop (the path is no longer the limit): the sender climbs on its own, gently.
  sender.run(5s, true);
  EXPECT_GT(sender.controller.target(), 2'500'000);
  EXPECT_LT(sender.controller.target(), 2'500'000 * 2.2) << "climbed as fast as at the start";
}

TEST(SendRateControllerTest, LossIsJudgedOverASecondOfReports) {
  struct Case {
    std::string link;
    int lostPerMille;
    int packetsPer100Ms;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"a clean link", 0, 40, false},
      {"a link that loses 3 % on its own", 30, 40, false},
      {"a full link dropping a fifth", 200, 40, true},
      {"one lost of five now and then", 200, 1, false},  // too few packets to judge
  };
  for (const Case& c : cases) {
    SenderRun sender;
    sender.run(2s, true);
    sender.controller.onReceiverEstimate(6'000'000, sender.now);  // settles: no climbing during the test
    sender.reportLoss(2s, c.lostPerMille, c.packetsPer100Ms);
    if (c.cut) {
      EXPECT_LT(sender.controller.target(), 6'000'000 * 0.95) << c.link;
    } else {
      EXPECT_GE(sender.controller.target(), 6'000'000) << c.link;
    }
  }
}

TEST(SendRateControllerTest, StaysBetweenTheFloorAndTheCap) {
  SenderRun sender;
  sender.controller.onReceiverEstimate(10'000, sender.now);
  EXPECT_EQ(sender.controller.target(), SendRateController::kFloorBps);
  sender.reportLoss(5s, 900, 40);
  EXPECT_EQ(sender.controller.target(), SendRateController::kFloorBps);

  SenderRun high;
  high.run(6s, true);
  high.controller.setCap(3'000'000);
  EXPECT_EQ(high.controller.target(), 3'000'000) << "a lower cap applies at once";
  high.controller.setCap(1);
  EXPECT_EQ(high.controller.target(), SendRateController::kFloorBps);
}

// ---- the receiver ----

// Frames of `packets` packets of 1,200 bytes at 60 a second; `extraDelayMs(frame)` is how much
// later than the sender's stamp frame `frame` arrives on top of a fixed path delay.
struct ReceiverRun {
  ReceiveRateEstimator estimator;
  Clock::time_point start{};
  std::uint32_t timestamp = 4'294'900'000u;  // wraps during the run
  std::uint16_t sequence = 65'000;           // wraps as well
  int frame = 0;

  void run(int frames, int packets, const std::function<double(int)>& extraDelayMs,
           const std::function<bool(int)>& lost = [](int) { return false; }) {
    for (int i = 0; i < frames; ++i, ++frame) {
      const auto sentAt = start + std::chrono::microseconds(frame * 16'667);
      const auto arrival = sentAt + 20ms + std::chrono::microseconds(std::int64_t(extraDelayMs(frame) * 1000));
      for (int p = 0; p < packets; ++p, ++sequence) {
        if (lost(sequence)) continue;
        estimator.onPacket({arrival + std::chrono::microseconds(p * 100), timestamp, sequence, 1'200});
      }
      timestamp += 1'500;
      if (frame % 12 == 0) estimator.update(arrival);
    }
  }
  Clock::time_point now() const { return start + std::chrono::microseconds(frame * 16'667) + 20ms; }
};

TEST(ReceiveRateEstimatorTest, AClearPathLimitsNothing) {
  ReceiverRun receiver;
  receiver.run(600, 5, [](int) { return 0.0; });
  EXPECT_FALSE(receiver.estimator.estimate().has_value());
  EXPECT_FALSE(receiver.estimator.congestedRecently(receiver.now()));
  EXPECT_NEAR(receiver.estimator.incomingBps(receiver.now()), 60 * 5 * 1'200 * 8, 60 * 1'200 * 8);
  EXPECT_NEAR(receiver.estimator.lossFraction(), 0.0, 1e-9);
}

TEST(ReceiveRateEstimatorTest, AGrowingQueueCutsBelowWhatArrives) {
  ReceiverRun receiver;
  receiver.run(120, 5, [](int) { return 0.0; });
  const int incoming = receiver.estimator.incomingBps(receiver.now());
  // A queue that grows by 2 ms a frame: 100 ms after 50 frames.
  receiver.run(60, 5, [](int frame) { return 2.0 * (frame - 120); });
  ASSERT_TRUE(receiver.estimator.estimate().has_value()) << "the queue went unnoticed";
  EXPECT_LE(*receiver.estimator.estimate(), incoming * 0.9);
  EXPECT_GE(*receiver.estimator.estimate(), incoming * 0.5);
  EXPECT_TRUE(receiver.estimator.takeCut());
  EXPECT_FALSE(receiver.estimator.takeCut()) << "one cut is reported once";
  EXPECT_TRUE(receiver.estimator.congestedRecently(receiver.now()));

  // The queue drains: the estimate climbs, and far above what arrives it stops limiting.
  const int cut = *receiver.estimator.estimate();
  receiver.run(120, 5, [](int) { return 0.0; });
  ASSERT_TRUE(receiver.estimator.estimate().has_value());
  EXPECT_GT(*receiver.estimator.estimate(), cut);
  receiver.run(1'200, 5, [](int) { return 0.0; });
  EXPECT_FALSE(receiver.estimator.estimate().has_value());
}

// After a cut, a queue that still grows means the sender sends more than it was told (a full
// rate-control buffer, retransmissions): the next cuts go below the estimate, not back to
// what arrives, or the queue never drains.
TEST(ReceiveRateEstimatorTest, AQueueThatKeepsGrowingCutsAgainBelowTheEstimate) {
  ReceiverRun receiver;
  receiver.run(120, 5, [](int) { return 0.0; });
  receiver.run(40, 5, [](int frame) { return 2.0 * (frame - 120); });
  ASSERT_TRUE(receiver.estimator.estimate().has_value()) << "the queue went unnoticed";
  const int firstCut = *receiver.estimator.estimate();
  // The same packets keep coming, later and later, for another second and a half.
  receiver.run(90, 5, [](int frame) { return 2.0 * (frame - 120); });
  EXPECT_LE(*receiver.estimator.estimate(), firstCut * 0.85 * 0.85 + 1)
      << "the estimate stayed at " << *receiver.estimator.estimate() << " after a first cut to " << firstCut;
}

TEST(ReceiveRateEstimatorTest, AfterACutTheEstimateCreepsNearTheLimitAndHoldsWhileUnused) {
  struct Case {
    std::string stream;
    int packetsAfter;  // per frame, for three seconds after the cut
    double lowest;     // the estimate then, as a share of the cut
    double highest;
  };
  const std::vector<Case> cases{
      // The old 25 % a second would be at twice the cut by then.
      {"the stream keeps sending as much", 5, 1.05, 1.5},
      {"the screen went still", 1, 0.999, 1.001},
  };
  for (const Case& c : cases) {
    ReceiverRun receiver;
    receiver.run(120, 5, [](int) { return 0.0; });
    receiver.run(40, 5, [](int frame) { return 2.0 * (frame - 120); });
    ASSERT_TRUE(receiver.estimator.estimate().has_value()) << c.stream;
    const double cut = *receiver.estimator.estimate();
    receiver.run(180, c.packetsAfter, [](int) { return 0.0; });  // the cut drained the queue
    ASSERT_TRUE(receiver.estimator.estimate().has_value()) << c.stream;
    const double share = *receiver.estimator.estimate() / cut;
    EXPECT_GE(share, c.lowest) << c.stream;
    EXPECT_LE(share, c.highest) << c.stream;
  }
}

TEST(ReceiveRateEstimatorTest, HeavyLossCutsAndALinksOwnLossDoesNot) {
  struct Case {
    std::string link;
    int everyNth;  // one packet in this many is lost
    bool cut;
  };
  for (const Case& c : std::vector<Case>{{"3 % lost", 33, false}, {"1 % lost", 100, false}, {"a fifth lost", 5, true}}) {
    ReceiverRun receiver;
    receiver.run(300, 5, [](int) { return 0.0; }, [&](std::uint16_t seq) { return seq % c.everyNth == 0; });
    EXPECT_EQ(receiver.estimator.estimate().has_value(), c.cut) << c.link;
    EXPECT_NEAR(receiver.estimator.lossFraction(), 1.0 / c.everyNth, 0.05) << c.link;
  }
}

// ---- the estimate on the wire ----

TEST(RembMessageTest, CarriesTheRateInExponentAndMantissa) {
  // 1,000,000 = 250,000 × 2²: exponent 2, mantissa 0x3D090, written by hand from the layout.
  EXPECT_EQ(rembFci(1'000'000, {0x11223344}),
            (std::vector<std::uint8_t>{'R', 'E', 'M', 'B', 1, 0x0B, 0xD0, 0x90, 0x11, 0x22, 0x33, 0x44}));
  for (std::uint64_t bps : {0ull, 1ull, 262'143ull, 262'144ull, 2'500'000ull, 14'000'000ull, 1'000'000'000'000ull}) {
    const auto fci = rembFci(bps, {7});
    const auto parsed = parseRembFci(fci.data(), fci.size());
    ASSERT_TRUE(parsed.has_value()) << bps;
    EXPECT_LE(*parsed, bps) << "rounds down";
    EXPECT_GE(double(*parsed), double(bps) * (1.0 - 1.0 / 131'072)) << bps;
  }
}

TEST(RembMessageTest, RefusesWhatIsNoEstimate) {
  const std::vector<std::uint8_t> good = rembFci(5'000'000, {1, 2});
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> wrongTag = good;
  wrongTag[0] = 'X';
  std::vector<std::uint8_t> tooManySsrcs = good;
  tooManySsrcs[4] = 3;
  for (const Case& c : std::vector<Case>{{"empty", {}},
                                        {"short", {'R', 'E', 'M', 'B', 0, 0}},
                                        {"another message", wrongTag},
                                        {"more SSRCs than bytes", tooManySsrcs}}) {
    EXPECT_FALSE(parseRembFci(c.bytes.data(), c.bytes.size()).has_value()) << c.what;
  }
  EXPECT_FALSE(parseRembFci(nullptr, 12).has_value());
  // An exponent beyond 64 bits is "no limit", not a wrapped small number.
  const std::vector<std::uint8_t> huge{'R', 'E', 'M', 'B', 0, 0xFC, 0xFF, 0xFF};
  EXPECT_EQ(parseRembFci(huge.data(), huge.size()), std::numeric_limits<std::uint64_t>::max());
}

// ---- frames and size ----

TEST(QualityLadderTest, GivesUpFramesFirstThenSize) {
  struct Case {
    int bps;
    QualityLadder::Step step;
  };
  for (const Case& c : std::vector<Case>{{14'000'000, {60, 100}},
                                        {3'000'000, {30, 100}},
                                        {1'000'000, {15, 100}},
                                        {500'000, {15, 75}},
                                        {200'000, {10, 50}}}) {
    QualityLadder ladder;
    EXPECT_EQ(ladder.update(c.bps, 1920, 1080, Clock::time_point{}), c.step) << c.bps << " bit/s";
  }
}

TEST(QualityLadderTest, StepsDownAtOnceAndUpOnlyAfterTheRateHeld) {
  QualityLadder ladder;
  const Clock::time_point t0{};
  EXPECT_EQ(ladder.update(1'000'000, 1920, 1080, t0), (QualityLadder::Step{15, 100}));
  // Just over the next threshold is not enough headroom.
  EXPECT_EQ(ladder.update(1'600'000, 1920, 1080, t0 + 10s), (QualityLadder::Step{15, 100}));
  EXPECT_EQ(ladder.update(3'000'000, 1920, 1080, t0 + 11s), (QualityLadder::Step{15, 100}));
  EXPECT_EQ(ladder.update(3'000'000, 1920, 1080, t0 + 13s), (QualityLadder::Step{15, 100}));
  EXPECT_EQ(ladder.update(3'000'000, 1920, 1080, t0 + 14s), (QualityLadder::Step{30, 100})) << "one level after 3 s";
  EXPECT_EQ(ladder.update(200'000, 1920, 1080, t0 + 14s + 1ms), (QualityLadder::Step{10, 50})) << "down at once";
}

}  // namespace
}  // namespace quorvex::webrtc::impl
