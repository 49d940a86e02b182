/*
 * Exercises real peer connections end to end: negotiation, ICE, the control channel, video
 * delivery, rate limits, closing and bad input. The fixture tests bring a viewer and a host to a
 * given stage with handshake, then act on one side and run the loop until fields or counters
 * filled by callbacks show the effect. The runUntil waits end as soon as their condition holds, so
 * a generous limit costs time only on failure. Two further tests need no pair: one checks how the
 * traffic recorder tells addresses apart, the other has a lone host answer a browser-shaped offer.
 */
#include "common/webrtc/peer_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/webrtc/impl/h264_offer.hpp"
#include "tests/common/webrtc/loopback_peers.hpp"
#include "tests/common/webrtc/outbound_traffic_recorder.hpp"
#include "tests/common/webrtc/test_loop.hpp"

namespace quorvex::webrtc {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackPeers;
using testing::noiseFrame;
using testing::OutboundTrafficRecorder;
using testing::solidFrame;
using testing::TestLoop;
using testing::kOutputHeight;
using testing::kOutputWidth;

// The search resumes one past the last hit, so overlapping matches count: "aa" is found twice in
// "aaa".
int countOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The m-line section of `kind` ("video", "application") in an SDP text.
std::string section(const std::string& sdp, const std::string& kind) {
  // The space after the kind keeps a longer kind that merely starts the same from matching. The
  // result is empty when the SDP has no such m-line.
  const std::size_t start = sdp.find("m=" + kind + " ");
  if (start == std::string::npos) return {};
  // The section ends before the newline that precedes the next m-line, so its last line keeps the
  // carriage return but loses the line feed.
  const std::size_t end = sdp.find("\nm=", start + 1);
  return sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(LoopbackPeers, ConnectsAndCarriesControlTextBothWays) {
  ASSERT_TRUE(handshake(Stage::IceConnected)) << "ICE did not reach connected on loopback";
  // Connected ICE is not enough: DTLS and SCTP still have to come up before the channel opens, and
  // the host learns of the channel through onDataChannel.
  ASSERT_TRUE(loop.runUntil([&] { return viewerChannelOpen && hostChannel != nullptr; }, 5s))
      << "the control channel did not open on both ends";
  EXPECT_EQ(hostChannel->label(), "control");
  ASSERT_TRUE(loop.runUntil([&] { return hostChannel->state() == DataChannel::State::Open; }, 2s));

  EXPECT_TRUE(viewerChannel->sendText(R"({"type":"pin_response"})"));
  EXPECT_TRUE(hostChannel->sendText(R"({"type":"pin_challenge","note":"한글"})"));
  ASSERT_TRUE(loop.runUntil([&] { return !hostReceived.empty() && !viewerReceived.empty(); }, 5s))
      << "text did not cross the control channel";
  EXPECT_EQ(hostReceived.front(), R"({"type":"pin_response"})");
  EXPECT_EQ(viewerReceived.front(), R"({"type":"pin_challenge","note":"한글"})");
  EXPECT_FALSE(hostReceivedBinary) << "text arrived flagged as binary";
  // Two short messages cannot amount to this much; an unsigned counter that slipped below zero
  // would show up here as a huge number.
  EXPECT_LT(viewerChannel->bufferedAmount(), 1'000'000u);

  ASSERT_FALSE(hostCandidates.empty());
  for (const IceCandidate& c : hostCandidates) {
    EXPECT_TRUE(c.candidate.starts_with("candidate:")) << c.candidate;
    ASSERT_TRUE(c.sdpMid.has_value()) << "a local candidate came without its media id";
    // The host's candidates belong to its answer, so their media ids must be ones that the answer
    // declares; otherwise the viewer could not assign them to a section.
    EXPECT_NE(answerSdp.find("a=mid:" + *c.sdpMid), std::string::npos) << *c.sdpMid;
  }
}

// A remote-access program must not announce itself to the network: no UPnP/SSDP multicasts, no
// multicast groups, no outside STUN or name lookups. Everything a connected pair sends, from
// gathering to video, goes to loopback or this machine's own addresses.
TEST_F(LoopbackPeers, SendsNothingBeyondThisMachine) {
  // Recording begins before the handshake so that candidate gathering is covered, and ends after
  // both closes so that shutdown traffic is too.
  OutboundTrafficRecorder::start();
  ASSERT_TRUE(handshake(Stage::IceConnected)) << "ICE did not reach connected on loopback";
  ASSERT_TRUE(loop.runUntil([&] { return viewerChannelOpen; }, 5s));
  auto frame = solidFrame(kOutputWidth, kOutputHeight, kOutputWidth * 4, 0, 0, 0);
  startPushing([frame] { return frame; }, kOutputWidth, kOutputHeight, kOutputWidth * 4);
  ASSERT_TRUE(loop.runUntil([&] { return frameNotices > 0; }, 8s)) << "no video reached the viewer";
  stopPushing();
  viewer->close();
  host->close();
  OutboundTrafficRecorder::stop();

  const auto records = OutboundTrafficRecorder::records();
  int localSends = 0;
  for (const auto& record : records) {
    EXPECT_TRUE(record.local) << "the pair reached beyond this machine: " << record.what << " " << record.address;
    if (record.local && record.what == "send") ++localSends;
  }
  EXPECT_GT(localSends, 0) << "the recorder saw none of the pair's own traffic, so it proves nothing";
}

TEST(OutboundTrafficRecorder, TellsThisMachineFromTheOutside) {
  struct Case {
    const char* address;
    bool local;
  };
  // Multicast groups, the reserved documentation ranges and a public address are expected to be
  // outside. The scoped link-local entry is judged without its interface suffix and is outside
  // unless an interface really has that address. The last entry is a name, which does not parse
  // and so counts as outside.
  const Case cases[] = {
      {"127.0.0.1", true},         {"127.3.2.1", true},         {"::1", true},
      {"0.0.0.0", true},           {"::ffff:127.0.0.1", true},  {"239.255.255.250", false},
      {"224.0.0.251", false},      {"ff02::c", false},          {"8.8.8.8", false},
      {"192.0.2.7", false},        {"2001:db8::1", false},      {"fe80::1%lo", false},
      {"stun.example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OutboundTrafficRecorder::isLocalAddress(c.address), c.local) << c.address;
}

TEST_F(LoopbackPeers, AnswerSendsH264WithFingerprints) {
  ASSERT_TRUE(handshake(Stage::AnswerCreated));
  const std::string video = section(answerSdp, "video");
  ASSERT_FALSE(video.empty()) << answerSdp;
  EXPECT_TRUE(video.find("a=sendonly") != std::string::npos || video.find("a=sendrecv") != std::string::npos)
      << "the answer does not send video:\n" << answerSdp;
  EXPECT_NE(video.find("H264/90000"), std::string::npos) << answerSdp;
  EXPECT_NE(video.find("packetization-mode=1"), std::string::npos) << answerSdp;
  EXPECT_GE(countOf(answerSdp, "a=fingerprint:"), 1) << answerSdp;
  EXPECT_NE(answerSdp.find("a=group:BUNDLE"), std::string::npos) << answerSdp;
  EXPECT_EQ(host->localDescriptionSdp().find("a=fingerprint:") != std::string::npos, true);

  const std::string offerVideo = section(offerSdp, "video");
  EXPECT_NE(offerVideo.find("a=recvonly"), std::string::npos) << offerSdp;
  EXPECT_NE(section(offerSdp, "application").find("webrtc-datachannel"), std::string::npos) << offerSdp;
}

TEST_F(LoopbackPeers, DeliversDecodedFramesOfTheSetSizeAndColour) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  // A padded source of another size: the sender must honour the stride and scale.
  const int width = 640, height = 360, bytesPerRow = 640 * 4 + 64;
  // A row takes 2560 bytes of pixels plus 64 of padding, 2624 in all; a sender that assumed 2560
  // would take the zero padding for pixels and spoil the flat colour.
  auto frame = solidFrame(width, height, bytesPerRow, 40, 160, 220);
  startPushing([frame] { return frame; }, width, height, bytesPerRow);

  std::shared_ptr<const VideoReceiver::Frame> decoded;
  const bool arrived = loop.runUntil(
      [&] {
        decoded = frameNotices > 0 ? receiver->latestFrame() : nullptr;
        return decoded != nullptr;
      },
      8s);
  ASSERT_TRUE(arrived) << "no decoded frame reached the viewer";
  EXPECT_EQ(decoded->width, kOutputWidth);
  EXPECT_EQ(decoded->height, kOutputHeight);
  ASSERT_GE(decoded->stride, kOutputWidth * 4);
  // The centre lies well away from the borders, where fitting 16:9 into 4:3 could leave bars or
  // blurred edges.
  const std::uint8_t* centre = decoded->pixel(kOutputWidth / 2, kOutputHeight / 2);
  // Conversion to YUV and back and the lossy codec shift the values, so 40 passes from 24 to 56.
  // The order is blue, green, red, as solidFrame wrote it.
  EXPECT_NEAR(centre[0], 40, 16) << "blue";
  EXPECT_NEAR(centre[1], 160, 16) << "green";
  EXPECT_NEAR(centre[2], 220, 16) << "red";
}

TEST_F(LoopbackPeers, ClosingOnePeerClosesTheOthersChannelAtOnce) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  ASSERT_TRUE(loop.runUntil([&] { return viewerChannelOpen && hostChannel != nullptr; }, 5s));
  ASSERT_TRUE(loop.runUntil([&] { return hostChannel->state() == DataChannel::State::Open; }, 2s));
  bool viewerSawClose = false;
  viewerChannel->onClose = [&] { viewerSawClose = true; };
  // A last message queued just before the end.
  EXPECT_TRUE(hostChannel->sendText(R"({"type":"session_expired"})"));
  // Waits until the channel reports nothing queued, so the message has been handed on before
  // close() runs.
  ASSERT_TRUE(loop.runUntil([&] { return hostChannel->bufferedAmount() == 0; }, 2s));
  host->close();
  // Short enough that the close must have been signalled rather than noticed through a lost
  // connection timing out.
  EXPECT_TRUE(loop.runUntil([&] { return viewerSawClose; }, 1500ms))
      << "the viewer did not learn that the host closed its connection";
  EXPECT_EQ(viewerChannel->state(), DataChannel::State::Closed);
  // GStreamer's data channel may drop a message that arrives together with the stream's reset
  // (seen on a loaded machine), so the close itself is what tells the viewer; when the last
  // message does arrive, it is the one sent.
  if (!viewerReceived.empty()) {
    EXPECT_EQ(viewerReceived.back(), R"({"type":"session_expired"})");
  }
}

TEST_F(LoopbackPeers, ClosingTheViewerClosesTheHostsChannelAtOnce) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  ASSERT_TRUE(loop.runUntil([&] { return hostChannel && hostChannel->state() == DataChannel::State::Open; }, 5s));
  bool hostSawClose = false;
  hostChannel->onClose = [&] { hostSawClose = true; };
  viewer->close();
  EXPECT_TRUE(loop.runUntil([&] { return hostSawClose; }, 1500ms)) << "the host did not learn that the viewer left";
}

TEST_F(LoopbackPeers, ADrainingQueueSaysSo) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  ASSERT_TRUE(loop.runUntil([&] { return viewerChannelOpen; }, 5s));
  int lowNotices = 0;
  viewerChannel->onBufferedAmountLow = [&] { ++lowNotices; };
  // The mark is 65,536 bytes. If nothing drained meanwhile, three pieces of 21,900 (65,700) would
  // already pass it, and the 60 pieces come to 1,314,000.
  viewerChannel->setBufferedAmountLowThreshold(64 * 1024);
  const std::string piece(21'900, 'x');
  std::uint64_t peak = 0;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(viewerChannel->sendText(piece));
    peak = std::max(peak, viewerChannel->bufferedAmount());
  }
  // The low notice belongs to a fall past the mark. If the queue was never seen above it, no
  // notice is due and the test can prove nothing.
  if (peak <= 64 * 1024) GTEST_SKIP() << "the queue never filled past the mark";
  // The queue may dip below the mark between two sends already; either way a notice comes.
  EXPECT_TRUE(loop.runUntil([&] { return lowNotices > 0 && viewerChannel->bufferedAmount() <= 64 * 1024; }, 10s))
      << "the drained queue was not reported";
}

TEST_F(LoopbackPeers, MaxBitrateChangesAtRunTime) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  const int width = 320, height = 240;
  // Noise barely compresses, so the encoder uses what the cap allows and the two caps show as
  // different byte rates; a still picture could stay far below both.
  sender->setMaxBitrate(8'000'000);
  // The pusher owns its generator: it runs until TearDown, after this body's locals are gone.
  startPushing([random = std::mt19937(7), width, height]() mutable { return noiseFrame(width, height, random); },
               width, height, width * 4);
  ASSERT_TRUE(loop.runUntil([&] { return frameNotices > 0; }, 8s)) << "no frame before the change";

  // Encoded bytes per second over the time the viewer takes to decode `frames` more frames:
  // the window follows the stream, however slowly a busy machine runs it.
  auto bytesPerSecondOver = [&](int frames) -> double {
    const std::uint64_t bytesBefore = sender->encodedBytes();
    const auto start = std::chrono::steady_clock::now();
    const int target = frameNotices + frames;
    // EXPECT rather than ASSERT, because a lambda that returns a value cannot contain the bare
    // return that ASSERT expands to.
    EXPECT_TRUE(loop.runUntil([&] { return frameNotices >= target; }, 30s)) << "frames stopped";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(sender->encodedBytes() - bytesBefore) / seconds;
  };
  const double high = bytesPerSecondOver(30);
  sender->setMaxBitrate(200'000);
  EXPECT_EQ(sender->maxBitrate(), 200'000);
  bytesPerSecondOver(15);  // the rate control settles
  const double low = bytesPerSecondOver(30);
  // The cap falls by a factor of 40, yet a drop to under a quarter passes, which leaves room for a
  // stream that never reached the high cap.
  EXPECT_LT(low * 4, high) << "bytes per second did not fall: " << high << " then " << low;
  // 200,000 bits are 25,000 bytes per second, so anything under 50,000 passes.
  EXPECT_LT(low, 200'000.0 / 8 * 2) << "more than twice the cap";
}

TEST_F(LoopbackPeers, MaxFramerateDropsFramesBeyondTheCap) {
  ASSERT_TRUE(handshake(Stage::IceConnected));
  auto frame = solidFrame(64, 64, 256, 0, 0, 0);
  startPushing([frame] { return frame; }, 64, 64, 256);  // about 30 per second offered
  ASSERT_TRUE(loop.runUntil([&] { return frameNotices > 0; }, 8s));
  sender->setMaxFramerate(5);
  EXPECT_EQ(sender->maxFramerate(), 5);
  // Frames keep coming, but the cap lets no more through than it allows: the window is the
  // time ten encoded frames take, however slowly a busy machine offers them.
  const std::uint64_t first = sender->encodedFrames() + 1;
  ASSERT_TRUE(loop.runUntil([&] { return sender->encodedFrames() >= first; }, 30s)) << "the cap stopped the stream";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(loop.runUntil([&] { return sender->encodedFrames() >= first + 10; }, 30s)) << "the cap stopped the stream";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ten more frames at 5 per second take about 2 s. The bound of 7.0 accepts a window down to
  // about 1.43 s, so slightly uneven frame spacing does not fail the test.
  EXPECT_LE(10 / seconds, 7.0) << "more frames than the cap let through" << sender->encodedKeyFrames() << " key of " << sender->encodedFrames();
  const int decoded = frameNotices;
  EXPECT_TRUE(loop.runUntil([&] { return frameNotices > decoded; }, 30s)) << "the capped frames reach the viewer";
}

// Either side closing at any point of the handshake must neither crash nor call back.
TEST_F(LoopbackPeers, CloseMidHandshakeIsSafeAndSilent) {
  TearDown();  // this test builds its own pairs
  for (Stage stage : {Stage::OfferCreated, Stage::OfferApplied, Stage::AnswerCreated, Stage::AnswerApplied,
                      Stage::IceConnected}) {
    for (bool closeViewer : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "stage " << int(stage) << (closeViewer ? " viewer closes" : " host closes"));
      SetUp();
      auto frame = solidFrame(64, 64, 256, 0, 0, 255);
      // Frames are pushed from the other thread throughout the handshake, so close() has to cope
      // with a push that is under way.
      startPushing([frame] { return frame; }, 64, 64, 256);
      ASSERT_TRUE(handshake(stage));
      auto& closing = closeViewer ? viewer : host;
      int callbacksAfterClose = 0;
      // These replace the fixture's callbacks just before close(), with no run of the loop in
      // between, so a count above zero means a callback came through after the close.
      closing->onIceConnectionState = [&](IceConnectionState) { ++callbacksAfterClose; };
      closing->onLocalCandidate = [&](const IceCandidate&) { ++callbacksAfterClose; };
      closing->onDataChannel = [&](std::shared_ptr<DataChannel>) { ++callbacksAfterClose; };
      if (closeViewer) {
        viewerChannel->onOpen = [&] { ++callbacksAfterClose; };
        viewerChannel->onMessage = [&](const std::string&, bool) { ++callbacksAfterClose; };
        receiver->onFrame = [&] { ++callbacksAfterClose; };
      }
      closing->close();
      closing->close();
      EXPECT_TRUE(closing->localDescriptionSdp().empty());
      // When the viewer closed, its send must fail. When the host closed, the result is ignored,
      // since the viewer may not have noticed yet; the call must merely not crash.
      EXPECT_FALSE(viewerChannel->sendText("late") && closeViewer);
      // Gives work that was queued before the close time to run; that is where a late callback
      // would come from.
      loop.runFor(300ms);
      EXPECT_EQ(callbacksAfterClose, 0);
      // The framework calls TearDown once more after the body, so it must also work on peers that
      // are already closed.
      TearDown();
      // SetUp replaces the viewer's channel but leaves hostChannel alone, so without the reset the
      // next round would start with this round's channel.
      hostChannel.reset();
      viewerChannel.reset();
    }
  }
}

TEST_F(LoopbackPeers, DroppingThePeerWithoutCloseIsSafe) {
  ASSERT_TRUE(handshake(Stage::AnswerApplied));
  // If this has expired after the reset, the fixture held the last owning reference: no callback
  // or queued task keeps the peer alive.
  std::weak_ptr<PeerConnection> weakViewer = viewer;
  viewer.reset();  // the destructor closes
  EXPECT_TRUE(weakViewer.expired());
  // Tasks queued for the dropped peer and candidates from the host can still come up here; the
  // fixture's handler skips a viewer that is null.
  loop.runFor(300ms);
}

struct BadDescription {
  const char* name;
  std::string type;
  std::string sdp;
};

TEST_F(LoopbackPeers, MalformedDescriptionsGiveErrors) {
  // Stops after the viewer's side, so offerSdp is filled for the cases derived from it while the
  // host has no description yet.
  ASSERT_TRUE(handshake(Stage::OfferCreated));
  // The unknown type goes with a valid offer, so the type alone must cause the error. The text
  // with a NUL is given an explicit length, because the constructor from a plain literal would
  // stop at the NUL.
  const BadDescription cases[] = {
      {"empty", "offer", ""},
      {"garbage", "offer", "garbage\r\nnot an sdp"},
      {"only a version", "offer", "v=0\r\n"},
      {"no media", "offer", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"},
      {"unknown type", "bogus", offerSdp},
      {"embedded NUL", "offer", std::string("v=0\r\n\0m=video", 14)},
      {"truncated offer", "offer", offerSdp.substr(0, offerSdp.size() / 3)},
  };
  for (const BadDescription& c : cases) {
    std::optional<Result<Done>> outcome;
    host->setRemoteDescription(c.type, c.sdp, [&](Result<Done> r) { outcome = std::move(r); });
    ASSERT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, 5s)) << c.name << ": no outcome";
    EXPECT_FALSE(outcome->ok()) << c.name << " was accepted";
    EXPECT_EQ(outcome->error().domain, kWebRtcErrorDomain) << c.name;
  }
}

TEST_F(LoopbackPeers, BadCandidatesAreDroppedAndTheRealOnesStillConnect) {
  // Broken in different ways: no text, a prefix with nothing usable behind it, a line break
  // carrying another attribute, well-formed text with an m-line index of -1 or 999, and 5,000
  // characters of filler. The calls below yield no result to check, so the proof is that the
  // connection still comes up.
  const IceCandidate bad[] = {
      {"", std::nullopt, 0},
      {"candidate:", std::nullopt, 0},
      {"candidate:garbage", std::string("0"), 0},
      {"not a candidate", std::nullopt, 0},
      {"candidate:1 1 UDP 1 127.0.0.1 9 typ host\r\na=evil", std::nullopt, 0},
      {"candidate:1 1 UDP 2015363327 127.0.0.1 9 typ host", std::nullopt, -1},
      {"candidate:1 1 UDP 2015363327 127.0.0.1 9 typ host", std::string("no such mid"), 999},
      {std::string(5000, 'x'), std::nullopt, 0},
  };
  for (const IceCandidate& c : bad) {  // before any description
    host->addRemoteCandidate(c);
    viewer->addRemoteCandidate(c);
  }
  ASSERT_TRUE(handshake(Stage::IceConnected)) << "bad candidates broke the connection";
  for (const IceCandidate& c : bad) {  // and after
    host->addRemoteCandidate(c);
    viewer->addRemoteCandidate(c);
  }
  EXPECT_TRUE(loop.runUntil([&] { return viewerChannelOpen && hostChannel != nullptr; }, 5s));
}

// An offer shaped like Chromium's: several H.264 payloads, VP8/VP9, RTX, and a data channel.
const char* const kChromiumLikeOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105 106 107 108 109 127 125 39 40 98 99 114 115 116\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Qv3x\r\n"
    "a=ice-pwd:w3ZQ8bG0mJx7nTqY2uVd4kLs\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB:4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=extmap:3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=recvonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 goog-remb\r\n"
    "a=rtcp-fb:96 transport-cc\r\n"
    "a=rtcp-fb:96 ccm fir\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "a=rtpmap:102 H264/90000\r\n"
    "a=rtcp-fb:102 goog-remb\r\n"
    "a=rtcp-fb:102 transport-cc\r\n"
    "a=rtcp-fb:102 ccm fir\r\n"
    "a=rtcp-fb:102 nack\r\n"
    "a=rtcp-fb:102 nack pli\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
    "a=rtpmap:103 rtx/90000\r\n"
    "a=fmtp:103 apt=102\r\n"
    "a=rtpmap:104 H264/90000\r\n"
    "a=rtcp-fb:104 nack pli\r\n"
    "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\r\n"
    "a=rtpmap:105 rtx/90000\r\n"
    "a=fmtp:105 apt=104\r\n"
    "a=rtpmap:106 H264/90000\r\n"
    "a=rtcp-fb:106 goog-remb\r\n"
    "a=rtcp-fb:106 transport-cc\r\n"
    "a=rtcp-fb:106 ccm fir\r\n"
    "a=rtcp-fb:106 nack\r\n"
    "a=rtcp-fb:106 nack pli\r\n"
    "a=fmtp:106 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:107 rtx/90000\r\n"
    "a=fmtp:107 apt=106\r\n"
    "a=rtpmap:108 H264/90000\r\n"
    "a=rtcp-fb:108 nack pli\r\n"
    "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f\r\n"
    "a=rtpmap:109 rtx/90000\r\n"
    "a=fmtp:109 apt=108\r\n"
    "a=rtpmap:127 H264/90000\r\n"
    "a=rtcp-fb:127 nack pli\r\n"
    "a=fmtp:127 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f\r\n"
    "a=rtpmap:125 rtx/90000\r\n"
    "a=fmtp:125 apt=127\r\n"
    "a=rtpmap:39 H264/90000\r\n"
    "a=rtcp-fb:39 nack pli\r\n"
    "a=fmtp:39 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=64001f\r\n"
    "a=rtpmap:40 rtx/90000\r\n"
    "a=fmtp:40 apt=39\r\n"
    "a=rtpmap:98 VP9/90000\r\n"
    "a=rtcp-fb:98 nack pli\r\n"
    "a=fmtp:98 profile-id=0\r\n"
    "a=rtpmap:99 rtx/90000\r\n"
    "a=fmtp:99 apt=98\r\n"
    "a=rtpmap:114 red/90000\r\n"
    "a=rtpmap:115 rtx/90000\r\n"
    "a=fmtp:115 apt=114\r\n"
    "a=rtpmap:116 ulpfec/90000\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Qv3x\r\n"
    "a=ice-pwd:w3ZQ8bG0mJx7nTqY2uVd4kLs\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB:4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF\r\n"
    "a=setup:actpass\r\n"
    "a=mid:1\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n";

TEST(BrowserOffer, IsAnsweredWithVideoOnItsConstrainedBaselinePayload) {
  // 102 comes first and has packetization mode 1, but its profile is plain baseline 42001f; 108
  // has 42e01f but mode 0. 106 has both, so it is the one expected.
  const auto chosen = impl::chooseOfferedH264Payload(kChromiumLikeOffer);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->payloadType, 106);

  // Declared before the host, so it is destroyed after the peer that posts to it.
  TestLoop loop;
  auto host = PeerConnection::create({{"stun:127.0.0.1:3478"}, loop.post(), {}});
  ASSERT_TRUE(host);
  auto sender = host->addVideoSender(VideoSenderConfig{});
  ASSERT_TRUE(sender);
  std::optional<Result<Done>> applied;
  host->setRemoteDescription("offer", kChromiumLikeOffer, [&](Result<Done> r) { applied = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return applied.has_value(); }, 5s));
  // The text after << is evaluated only on failure, so error() is not called on a good result.
  ASSERT_TRUE(applied->ok()) << applied->error().description;

  std::optional<Result<std::string>> answer;
  host->createAnswer([&](Result<std::string> r) { answer = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }, 5s));
  ASSERT_TRUE(answer->ok()) << answer->error().description;
  const std::string video = section(answer->value(), "video");
  ASSERT_FALSE(video.empty()) << answer->value();
  EXPECT_EQ(video.find("a=inactive"), std::string::npos) << "video answered inactive:\n" << answer->value();
  EXPECT_NE(video.find("a=sendonly"), std::string::npos) << answer->value();
  EXPECT_NE(video.find("a=rtpmap:106 H264/90000"), std::string::npos) << answer->value();
  // Repair and rate control as browsers speak them: NACK answered on the offered RTX payload
  // (its stream named beside the video's), and the browser's bandwidth estimate asked for.
  EXPECT_NE(video.find("a=rtcp-fb:106 nack\r\n"), std::string::npos) << answer->value();
  // apt names the payload that an RTX stream repairs; 107 must point back to 106 and keep its
  // number from the offer.
  EXPECT_NE(video.find("a=fmtp:107 apt=106"), std::string::npos) << answer->value();
  EXPECT_NE(video.find("a=rtcp-fb:106 goog-remb"), std::string::npos) << answer->value();
  // FID pairs the video's SSRC with that of its RTX stream. A group that begins with 0 would tie
  // the repair stream to no real stream.
  EXPECT_EQ(video.find("a=ssrc-group:FID 0 "), std::string::npos) << "the video's own SSRC is unnamed:\n" << answer->value();
  EXPECT_NE(video.find("a=ssrc-group:FID "), std::string::npos) << answer->value();
  // An answer has to keep the offer's mids, or the browser could not match its sections.
  EXPECT_NE(video.find("a=mid:0"), std::string::npos) << answer->value();
  EXPECT_NE(section(answer->value(), "application").find("a=mid:1"), std::string::npos) << answer->value();
  EXPECT_GE(countOf(answer->value(), "a=fingerprint:"), 1);
  host->close();
}

}  // namespace
}  // namespace quorvex::webrtc
