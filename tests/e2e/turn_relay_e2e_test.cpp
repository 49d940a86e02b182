// Two real WebRTC peers that may use nothing but TURN (transport policy "relay"), through a
// coturn started for the test, with the credentials the relay hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/webrtc/peer_connection.hpp"
#include "relay/turn_credentials.hpp"
#include "tests/common/webrtc/test_loop.hpp"
#include "tests/fixtures/coturn_server.hpp"

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using webrtc::IceConnectionState;

// The expiry test depends on this value: it dates its credentials back by twice as much.
constexpr std::int64_t kLifetimeSec = 600;

// Wall-clock time, because coturn is another process and judges expiry by its own clock; a steady
// clock's count would mean nothing there.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The ICE servers the relay hands to `deviceId`, in the WebRTC layer's form.
std::vector<webrtc::IceServer> handedOut(const testing::CoturnServer& turn, const std::string& secret,
                                         const std::string& deviceId, std::int64_t now = nowSeconds()) {
  // Both URLs lead to the same coturn. The secret and the time are parameters so that a test can
  // sign with a wrong secret or issue credentials in the past.
  const relay::TurnSettings settings{{turn.url("udp"), turn.url("tcp")}, secret, std::chrono::seconds(kLifetimeSec)};
  std::vector<webrtc::IceServer> servers;
  for (const auto& server : relay::iceServersFor({}, settings, deviceId, now)) {
    // Missing credentials become empty strings, since the target form is filled with plain
    // strings.
    servers.push_back({server.urls, server.username.value_or(""), server.credential.value_or("")});
  }
  return servers;
}

// ICE can move on from Connected to Completed, so a wait for Connected alone could miss the
// success.
bool connected(IceConnectionState state) {
  return state == IceConnectionState::Connected || state == IceConnectionState::Completed;
}

// Both peers live in this process on one loop, and direct calls replace signaling: each side's
// candidates and descriptions go straight to the other. Callbacks record into the members, which
// the tests read through runUntil.
class TurnOnlyPeers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(turn.started()) << turn.failure(); }
  void TearDown() override {
    // Either peer may still be null, because TearDown also runs after a failed SetUp. Closing
    // comes here because the peers' callbacks use this fixture's members.
    if (viewer) viewer->close();
    if (host) host->close();
  }

  // A viewer-style offerer and a host-style answerer, both limited to relay candidates.
  void connect(std::vector<webrtc::IceServer> viewerServers, std::vector<webrtc::IceServer> hostServers) {
    viewer = webrtc::PeerConnection::create(
        {{}, loop.post(), std::move(viewerServers), webrtc::IceTransportPolicy::relay});
    host = webrtc::PeerConnection::create({{}, loop.post(), std::move(hostServers), webrtc::IceTransportPolicy::relay});
    ASSERT_TRUE(viewer && host);
    // Receiver and channel are added before the offer is made, so that the offer covers both. The
    // host creates no channel; it gets its end through onDataChannel.
    receiver = viewer->addVideoReceiver();
    channel = viewer->createDataChannel("control");
    sender = host->addVideoSender(webrtc::VideoSenderConfig{});
    ASSERT_TRUE(receiver && channel && sender);
    sender->setOutputFormat(320, 240, 30);
    // Set before the exchange begins, because gathering starts with the local description. Each
    // candidate is also recorded for the test to inspect.
    viewer->onLocalCandidate = [this](const webrtc::IceCandidate& c) {
      candidates.push_back(c.candidate);
      host->addRemoteCandidate(c);
    };
    host->onLocalCandidate = [this](const webrtc::IceCandidate& c) {
      candidates.push_back(c.candidate);
      viewer->addRemoteCandidate(c);
    };
    viewer->onIceConnectionState = [this](IceConnectionState s) { viewerIce = s; };
    host->onIceConnectionState = [this](IceConnectionState s) { hostIce = s; };
    host->onDataChannel = [this](std::shared_ptr<webrtc::DataChannel> opened) {
      // Keeps a reference to the host's end of the channel after this callback returns.
      hostChannel = opened;
      opened->onMessage = [this](const std::string& text, bool) { hostReceived.push_back(text); };
    };
    receiver->onFrame = [this] { ++frames; };

    // Each step starts in the callback of the one before it, and the flag is set only in the last.
    // A step that never calls back therefore shows up as the timeout below. The descriptions are
    // copied into the callbacks because the results they come from are gone by then.
    bool answered = false;
    viewer->createOffer([&](Result<std::string> offer) {
      ASSERT_TRUE(offer);
      viewer->setLocalDescription("offer", offer.value(), [&, sdp = offer.value()](Result<Done>) {
        host->setRemoteDescription("offer", sdp, [&](Result<Done>) {
          host->createAnswer([&](Result<std::string> answer) {
            ASSERT_TRUE(answer);
            host->setLocalDescription("answer", answer.value(), [&, sdp = answer.value()](Result<Done>) {
              viewer->setRemoteDescription("answer", sdp, [&](Result<Done>) { answered = true; });
            });
          });
        });
      });
    });
    ASSERT_TRUE(loop.runUntil([&] { return answered; }, 10s)) << "the offer/answer exchange did not finish";
  }

  // Members are destroyed in reverse order, so coturn and the loop outlive the peers that use
  // them.
  testing::CoturnServer turn;
  webrtc::testing::TestLoop loop;
  std::shared_ptr<webrtc::PeerConnection> viewer, host;
  std::shared_ptr<webrtc::VideoReceiver> receiver;
  std::shared_ptr<webrtc::VideoSender> sender;
  std::shared_ptr<webrtc::DataChannel> channel, hostChannel;
  std::vector<std::string> candidates, hostReceived;
  IceConnectionState viewerIce = IceConnectionState::New, hostIce = IceConnectionState::New;
  int frames = 0;
};

TEST_F(TurnOnlyPeers, ConnectOnlyThroughTurnAndCarryVideoAndControl) {
  connect(handedOut(turn, turn.secret(), "dev_viewer"), handedOut(turn, turn.secret(), "dev_host"));
  ASSERT_TRUE(loop.runUntil([&] { return connected(viewerIce) && connected(hostIce); }, 20s))
      << "no connection through TURN\n" << turn.log();
  // With an empty list the loop below would check nothing and still pass.
  ASSERT_FALSE(candidates.empty());
  for (const std::string& candidate : candidates) {
    // Only relayed candidates exist, so the pair in use is a relayed one, on the TURN server's address.
    EXPECT_NE(candidate.find(" typ relay"), std::string::npos) << "a candidate other than relay: " << candidate;
    EXPECT_NE(candidate.find(" 127.0.0.1 "), std::string::npos) << candidate;
  }

  // The channel opens only after further handshakes on top of the ICE connection, so it needs its
  // own wait.
  ASSERT_TRUE(loop.runUntil([&] { return channel->state() == webrtc::DataChannel::State::Open; }, 10s));
  EXPECT_TRUE(channel->sendText(R"({"type":"ping","ts":1})"));
  // Four bytes a pixel: 320 * 240 * 4 = 307200 bytes, in rows of 320 * 4 = 1280.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(320 * 240 * 4, 90);
  // Points at the bytes but shares ownership of the vector, so the pixels live as long as anyone
  // holds the frame.
  const std::shared_ptr<const std::uint8_t> frame(pixels, pixels->data());
  sender->pushFrame(frame, 320, 240, 320 * 4, 0);
  EXPECT_TRUE(loop.runUntil([&] { return !hostReceived.empty() && frames > 0; }, 10s))
      << "control text or video did not cross the relay";
}

TEST_F(TurnOnlyPeers, AWrongSecretEndsInIceFailureNotAHang) {
  // coturn refuses credentials signed with a secret it does not hold, and the relay-only policy
  // leaves no other kind of candidate to fall back on.
  connect(handedOut(turn, "not-the-secret", "dev_viewer"), handedOut(turn, "not-the-secret", "dev_host"));
  EXPECT_TRUE(loop.runUntil([&] { return viewerIce == IceConnectionState::Failed || hostIce == IceConnectionState::Failed; },
                            40s))
      << "ICE neither failed nor connected with refused credentials";
  EXPECT_FALSE(connected(viewerIce) || connected(hostIce));
}

TEST_F(TurnOnlyPeers, AnExpiredCredentialIsRefused) {
  // Issued 1200 seconds ago for 600 seconds, so they ran out 600 seconds ago. The secret is the
  // right one, which leaves expiry as the reason for refusal.
  const std::int64_t longAgo = nowSeconds() - 2 * kLifetimeSec;
  connect(handedOut(turn, turn.secret(), "dev_viewer", longAgo), handedOut(turn, turn.secret(), "dev_host", longAgo));
  EXPECT_TRUE(loop.runUntil([&] { return viewerIce == IceConnectionState::Failed || hostIce == IceConnectionState::Failed; },
                            40s))
      << "an expired credential was not refused";
  EXPECT_FALSE(connected(viewerIce) || connected(hostIce));
}

}  // namespace
}  // namespace quorvex
