/*
 * Sets up a viewer and a host peer in one process and drives them to a chosen point of the WebRTC
 * negotiation, so a test can start from there. SetUp wires the two peers' candidates into each
 * other and turns callbacks into plain fields; tests then wait on those fields by running the
 * loop. handshake passes the offer and the answer across by hand, one awaited step after another.
 * Video comes from a separate pusher thread, which TearDown stops before it closes the peers. Two
 * helpers produce the pixel buffers, a flat colour and noise.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/webrtc/peer_connection.hpp"
#include "tests/common/webrtc/test_loop.hpp"

namespace quorvex::webrtc::testing {

using namespace std::chrono_literals;

inline constexpr int kOutputWidth = 320;
inline constexpr int kOutputHeight = 240;

// bytesPerRow must be at least width * 4; what goes beyond that is row padding, which stays zero
// like each pixel's fourth byte.
inline std::shared_ptr<const std::uint8_t> solidFrame(int width, int height, int bytesPerRow, std::uint8_t b, std::uint8_t g,
                                               std::uint8_t r) {
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(bytesPerRow) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = pixels->data() + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  // Shares ownership of the vector but points at its bytes, so the pixels live as long as a holder
  // of the pointer.
  return {pixels, pixels->data()};
}

inline std::shared_ptr<const std::uint8_t> noiseFrame(int width, int height, std::mt19937& random) {
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * height * 4);
  for (auto& byte : *pixels) byte = std::uint8_t(random());
  return {pixels, pixels->data()};
}

// A viewer-style offerer (receive-only video, "control" channel) and a host-style answerer
// (video sender) in one process, joined over loopback ICE through the test loop.
class LoopbackPeers : public ::testing::Test {
 protected:
  // In negotiation order; handshake returns as soon as the named step is done.
  enum class Stage { OfferCreated, OfferApplied, AnswerCreated, AnswerApplied, IceConnected };

  void SetUp() override {
    viewer = PeerConnection::create({{}, loop.post(), {}});
    host = PeerConnection::create({{}, loop.post(), {}});
    ASSERT_TRUE(viewer && host) << "webrtcbin is not available";
    receiver = viewer->addVideoReceiver();
    viewerChannel = viewer->createDataChannel("control");
    sender = host->addVideoSender(VideoSenderConfig{});
    ASSERT_TRUE(receiver && viewerChannel && sender);
    sender->setOutputFormat(kOutputWidth, kOutputHeight, 30);

    // Either peer may be gone by the time the other finds a candidate (a test drops one).
    viewer->onLocalCandidate = [this](const IceCandidate& c) {
      if (host) host->addRemoteCandidate(c);
    };
    host->onLocalCandidate = [this](const IceCandidate& c) {
      hostCandidates.push_back(c);
      if (viewer) viewer->addRemoteCandidate(c);
    };
    viewer->onIceConnectionState = [this](IceConnectionState s) { viewerIce = s; };
    host->onIceConnectionState = [this](IceConnectionState s) { hostIce = s; };
    host->onDataChannel = [this](std::shared_ptr<DataChannel> channel) {
      hostChannel = channel;
      channel->onMessage = [this](const std::string& data, bool binary) {
        hostReceived.push_back(data);
        // Latches: one binary message leaves it true, however much text follows.
        hostReceivedBinary = hostReceivedBinary || binary;
      };
    };
    viewerChannel->onOpen = [this] { viewerChannelOpen = true; };
    viewerChannel->onMessage = [this](const std::string& data, bool) { viewerReceived.push_back(data); };
    receiver->onFrame = [this] { ++frameNotices; };
  }

  void TearDown() override {
    // The pusher goes first, so it pushes no frame while the peers close. Either pointer may be
    // null, since a test may have dropped its peer.
    stopPushing();
    if (viewer) viewer->close();
    if (host) host->close();
  }

  // Runs the offer/answer exchange up to `stage`; false when a step failed or timed out.
  bool handshake(Stage stage) {
    bool failed = false;
    // Ends the current wait at once instead of letting it run into its timeout, and puts the
    // reason in the test log.
    auto check = [&failed](const Error& e) {
      ADD_FAILURE() << e.description;
      failed = true;
    };
    bool offered = false;
    // The offer is stored, then set as the local description, and it is the second callback that
    // marks the step done. The callbacks write to locals by reference, so the loop has to run
    // before this function moves on.
    viewer->createOffer([&](Result<std::string> offer) {
      if (!offer) return check(offer.error());
      offerSdp = offer.value();
      viewer->setLocalDescription("offer", offerSdp, [&](Result<Done> r) {
        if (!r) return check(r.error());
        offered = true;
      });
    });
    if (!loop.runUntil([&] { return offered || failed; }, 5s) || failed) return false;
    if (stage == Stage::OfferCreated) return true;

    bool applied = false;
    host->setRemoteDescription("offer", offerSdp, [&](Result<Done> r) {
      if (!r) return check(r.error());
      applied = true;
    });
    if (!loop.runUntil([&] { return applied || failed; }, 5s) || failed) return false;
    if (stage == Stage::OfferApplied) return true;

    bool answered = false;
    host->createAnswer([&](Result<std::string> answer) {
      if (!answer) return check(answer.error());
      answerSdp = answer.value();
      host->setLocalDescription("answer", answerSdp, [&](Result<Done> r) {
        if (!r) return check(r.error());
        answered = true;
      });
    });
    if (!loop.runUntil([&] { return answered || failed; }, 5s) || failed) return false;
    if (stage == Stage::AnswerCreated) return true;

    bool accepted = false;
    viewer->setRemoteDescription("answer", answerSdp, [&](Result<Done> r) {
      if (!r) return check(r.error());
      accepted = true;
    });
    if (!loop.runUntil([&] { return accepted || failed; }, 5s) || failed) return false;
    if (stage == Stage::AnswerApplied) return true;

    // One side may connect before the other, so both states are awaited.
    return loop.runUntil([&] { return isConnected(viewerIce) && isConnected(hostIce); }, 10s);
  }

  // Completed follows Connected in ICE, and the state may have moved on before it is looked at.
  static bool isConnected(IceConnectionState s) {
    return s == IceConnectionState::Connected || s == IceConnectionState::Completed;
  }

  // Pushes frames from a thread of its own, as the capture engine does.
  void startPushing(std::function<std::shared_ptr<const std::uint8_t>()> makeFrame, int width, int height,
                    int bytesPerRow) {
    // Assigning to a std::thread that is still joinable ends the process, so an earlier pusher is
    // joined first. pushing must be true before the new thread starts, or its loop could exit at
    // once.
    stopPushing();
    pushing = true;
    pusher = std::thread([this, makeFrame, width, height, bytesPerRow] {
      std::int64_t timestamp = 0;
      while (pushing) {
        sender->pushFrame(makeFrame(), width, height, bytesPerRow, timestamp);
        timestamp += 33'333'333;
        std::this_thread::sleep_for(33ms);
      }
    });
  }

  // Can be called repeatedly or with no pusher running: the join is skipped when there is no
  // thread to join.
  void stopPushing() {
    pushing = false;
    if (pusher.joinable()) pusher.join();
  }

  TestLoop loop;  // first member: outlives the peers that post to it
  std::shared_ptr<PeerConnection> viewer;
  std::shared_ptr<PeerConnection> host;
  std::shared_ptr<VideoReceiver> receiver;
  std::shared_ptr<VideoSender> sender;
  std::shared_ptr<DataChannel> viewerChannel;
  std::shared_ptr<DataChannel> hostChannel;
  std::vector<IceCandidate> hostCandidates;
  IceConnectionState viewerIce = IceConnectionState::New;
  IceConnectionState hostIce = IceConnectionState::New;
  bool viewerChannelOpen = false;
  std::vector<std::string> hostReceived;
  std::vector<std::string> viewerReceived;
  bool hostReceivedBinary = false;
  int frameNotices = 0;
  std::string offerSdp;
  std::string answerSdp;
  // Atomic because the test thread writes it while the pusher reads it.
  std::atomic<bool> pushing{false};
  std::thread pusher;
};

}  // namespace quorvex::webrtc::testing
