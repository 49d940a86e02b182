// Peers over a link that loses or limits packets (the process's own UDP datagrams are dropped
// on the way out): lost packets are sent again instead of costing key frames, and the sender
// settles below what the link lets through.
#include <gtest/gtest.h>

#include "tests/common/webrtc/loopback_peers.hpp"
#include "tests/common/webrtc/udp_loss.hpp"

namespace quorvex::webrtc {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackPeers;
using testing::noiseFrame;
using testing::UdpLoss;

class LossyLink : public LoopbackPeers {
 protected:
  void TearDown() override {
    UdpLoss::stop();
    LoopbackPeers::TearDown();
  }

  // A picture that changes all over, every frame, as video does.
  void pushChangingPictures(int width, int height) {
    startPushing([random = std::mt19937(11), width, height]() mutable { return noiseFrame(width, height, random); },
                 width, height, width * 4);
  }

  // Runs until `frames` more frames were decoded; false when the picture stopped.
  bool decodeMore(int frames, std::chrono::seconds bound) {
    const int target = frameNotices + frames;
    return loop.runUntil([&] { return frameNotices >= target; }, bound);
  }
};

TEST_F(LossyLink, LostPacketsAreSentAgainInsteadOfCostingKeyFrames) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  pushChangingPictures(320, 240);
  ASSERT_TRUE(decodeMore(5, 10s)) << "no picture before the loss";

  UdpLoss::dropRandomly(0.04);
  const std::uint64_t keyFramesBefore = sender->encodedKeyFrames();
  ASSERT_TRUE(decodeMore(90, 40s)) << "the picture stopped on a link that loses 4 % of its packets";
  EXPECT_GT(UdpLoss::dropped(), 20u) << "the link lost too little to tell";
  // Without retransmission every frame with a lost packet asks for a key frame: dozens here.
  EXPECT_LE(sender->encodedKeyFrames() - keyFramesBefore, 2u)
      << "lost packets were repaired with key frames, not sent again";
}

TEST_F(LossyLink, TheSenderSettlesBelowWhatANarrowLinkCarries) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  pushChangingPictures(640, 360);
  ASSERT_TRUE(decodeMore(5, 10s)) << "no picture before the limit";

  constexpr int kLinkBps = 1'000'000;
  UdpLoss::limitRate(kLinkBps, 24 * 1024);
  EXPECT_TRUE(loop.runUntil([&] { return sender->targetBitrate() < kLinkBps; }, 20s))
      << "the sender still targets " << sender->targetBitrate() << " bit/s over a link of " << kLinkBps;
  EXPECT_TRUE(receiver->pathStats().limitedByPath) << "the viewer does not see the path limit the stream";
  EXPECT_EQ(sender->maxBitrate(), VideoSenderConfig{}.maxBitrateBps) << "the viewer's cap stays as it was";
  EXPECT_TRUE(decodeMore(30, 30s)) << "the picture stopped on the narrow link";
}

}  // namespace
}  // namespace quorvex::webrtc
