#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/base64.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/webrtc/peer_connection.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "host/session/webrtc_peer_session.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/host/identity/store_fixture.hpp"
#include "tests/host/session/fake_session_engine_factory.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::waitUntil;

constexpr const char* kPin = "482913";
constexpr const char* kSessionId = "sess-1";

// A queued call runs later from the event loop of the application's thread, even when it is posted
// from that thread. Viewer callbacks therefore touch the test's variables without a lock, and do
// not run inside the call that posted them.
webrtc::Post eventLoopPost() {
  return [](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  };
}

// The viewer's end of a session: a real peer connection that offers to receive video and
// opens the "control" channel, as the viewer program does.
struct ViewerPeer {
  // The video receiver and the channel are added before offer() runs, because an offer describes
  // what the connection holds when it is created. The message handler captures this, so a
  // ViewerPeer must stay where it was constructed.
  ViewerPeer() {
    connection = webrtc::PeerConnection::create({{}, eventLoopPost(), {}});
    receiver = connection->addVideoReceiver();
    channel = connection->createDataChannel("control");
    // With exceptions turned off, text that is not JSON becomes a discarded value; messageOfType
    // passes over it because it is not an object.
    channel->onMessage = [this](const std::string& data, bool) { received.push_back(Json::parse(data, nullptr, false)); };
  }

  // Creates the offer, sets it as the local description and waits for both steps, since the
  // callbacks write to variables on this stack. A failed creation yields an empty string, which
  // ends the first wait at once instead of letting it time out. The result is the description held
  // by the connection, or the created text if that one is empty.
  std::string offer() {
    std::optional<std::string> sdp;
    connection->createOffer([&](Result<std::string> created) { sdp = created.valueOr(""); });
    EXPECT_TRUE(waitUntil([&] { return sdp.has_value(); }));
    bool set = false;
    connection->setLocalDescription("offer", *sdp, [&](Result<Done>) { set = true; });
    EXPECT_TRUE(waitUntil([&] { return set; }));
    return connection->localDescriptionSdp().empty() ? *sdp : connection->localDescriptionSdp();
  }

  // Returns the match that follows skip earlier ones, or nullopt. The counter is touched only
  // after the type has matched: with skip 1 and the messages pin_failed, pong, pin_failed, the
  // first match lowers it to 0, pong leaves it alone and the last one is returned.
  std::optional<Json> messageOfType(const std::string& type, std::size_t skip = 0) const {
    for (const Json& message : received) {
      if (message.is_object() && message.value("type", "") == type && skip-- == 0) return message;
    }
    return std::nullopt;
  }

  void send(const Json& message) { channel->sendText(message.dump()); }

  std::shared_ptr<webrtc::PeerConnection> connection;
  std::shared_ptr<webrtc::VideoReceiver> receiver;
  std::shared_ptr<webrtc::DataChannel> channel;
  std::vector<Json> received;
};

class PeerSessionTest : public ::testing::Test {
 protected:
  // The PIN is stored before a session exists, because a host without one refuses the viewer
  // instead of sending a challenge.
  void SetUp() override {
    store = fixture.open();
    ASSERT_TRUE(store->configureSixDigitPin(kPin).ok());
  }

  // The session's callbacks capture the fixture and write to vectors that are declared after
  // session and so destroyed before it. Closing both ends and running the posted events here lets
  // late callbacks finish while those vectors still exist. Both pointers are checked because a
  // test may have reset them or not created a session.
  void TearDown() override {
    if (session) session->close("test end");
    if (viewer.connection) viewer.connection->close();
    testing::runPostedEvents();
  }

  // The test's viewer pings only where a test says so: the host would otherwise give it up.
  static SessionTimings patientTimings() {
    SessionTimings timings;
    // Ten minutes is longer than any wait in these tests, so silence cannot be what ends a session
    // that uses these timings.
    timings.viewerSilenceLimit = 10min;
    return timings;
  }

  // Offer, answer and candidates both ways, up to the PIN challenge.
  void connectUntilChallenge(SessionTimings timings = patientTimings(), double remainingSec = 600) {
    startSession(timings, remainingSec);
    ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pin_challenge").has_value(); }, 15s)) << "no challenge";
  }

  // Offer, answer and candidates both ways; the session then runs on its own.
  void startSession(SessionTimings timings = patientTimings(), double remainingSec = 600) {
    // The offer comes first, because the session request and the viewer's own fingerprint are both
    // derived from its text.
    const std::string offerSdp = viewer.offer();
    // The same SDP is read twice, here as the viewer reads it and below as the host does. The two
    // readings have to agree, or the proof computed by the viewer would not match the one the host
    // expects.
    viewerDtlsFp = extractCanonicalDtlsFp(offerSdp, DtlsFingerprintReader::Viewer);
    PeerSessionRequest request{kSessionId, "viewer-1", "뷰어 노트북", extractCanonicalDtlsFp(offerSdp, DtlsFingerprintReader::Host),
                               remainingSec, 1.9e12, {}, {}};
    session = WebRTCPeerSession::create(request, {*store, engines, timings});
    ASSERT_NE(session, nullptr);
    // The callbacks are in place before acceptOffer, so an answer, a candidate or an early close
    // cannot slip past unrecorded.
    PeerSessionCallbacks callbacks;
    callbacks.onSendAnswer = [this](const std::string& sdp, const std::string& fp) {
      answerSdp = sdp;
      hostDtlsFp = fp;
    };
    callbacks.onSendIceCandidate = [this](const protocol::signaling::IceCandidate& candidate) {
      // A candidate without an m-line index is passed on as belonging to the first media section,
      // index 0.
      viewer.connection->addRemoteCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex.value_or(0)});
    };
    callbacks.onSessionStateChanged = [this](const std::string& text) { states.push_back(text); };
    callbacks.onClosed = [this](const std::string& reason) { closeReasons.push_back(reason); };
    session->setCallbacks(callbacks);
    viewer.connection->onLocalCandidate = [this](const webrtc::IceCandidate& candidate) {
      session->addRemoteIceCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
    };
    session->acceptOffer(offerSdp);
    ASSERT_TRUE(waitUntil([&] { return !answerSdp.empty(); }, 10s)) << "no answer";
    bool applied = false;
    // The flag is set only by a successful result, so a rejected answer shows up as a failed wait.
    viewer.connection->setRemoteDescription("answer", answerSdp, [&](Result<Done> result) { applied = result.ok(); });
    ASSERT_TRUE(waitUntil([&] { return applied; }));
  }

  // Computes what a viewer would send for the given PIN. Iterations and salt come from the
  // challenge, while the nonce and the host fingerprint are parameters, so a test can spoil one
  // input and keep the rest right.
  std::string proofFor(const std::string& pin, const Json& challenge, const std::string& nonce,
                       const std::string& hostFp) const {
    return computeScramV2PinProof(hostFp, challenge["iterations"].get<std::int64_t>(), nonce,
                                  challenge["salt"].get<std::string>(), kSessionId, pin, viewerDtlsFp)
        .value();
  }

  // Answers the first challenge with the right PIN and waits for pin_ok. It uses that challenge's
  // nonce, so it has to run before a failed attempt has spent it. The desktopViewer field is left
  // out altogether unless asked for.
  void unlock(bool desktopViewer = false) {
    const Json challenge = *viewer.messageOfType("pin_challenge");
    Json response = {{"type", "pin_response"}, {"scheme", "scram_v2"},
                     {"proof", proofFor(kPin, challenge, challenge["nonce"], hostDtlsFpAsViewerSees())}};
    if (desktopViewer) response["desktopViewer"] = true;
    viewer.send(response);
    ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pin_ok").has_value(); }, 10s)) << "not unlocked";
  }

  // Read from the answer SDP and not from the value the host reports beside it, so a proof rests
  // on what the viewer's connection was really given. It needs a finished startSession, since
  // answerSdp is empty before that.
  std::string hostDtlsFpAsViewerSees() const { return extractCanonicalDtlsFp(answerSdp, DtlsFingerprintReader::Viewer); }

  testing::StoreFixture fixture;
  std::unique_ptr<HostIdentityStore> store;
  testing::FakeSessionEngineFactory engines;
  ViewerPeer viewer;
  // Declared after store and engines, which the session is created with, so the fixture's
  // reference to it is released before they are destroyed.
  std::shared_ptr<WebRTCPeerSession> session;
  std::string viewerDtlsFp;
  std::string answerSdp;
  // The fingerprint the session reports along with its answer; the challenge must repeat it.
  std::string hostDtlsFp;
  std::vector<std::string> states;
  std::vector<std::string> closeReasons;
};

// The fingerprints in the challenge are compared with values obtained outside it: the viewer's
// from the offer, the host's from the answer callback. Capture is checked on both sides of
// unlock(), at 0 running streams before and 1 after.
TEST_F(PeerSessionTest, ChallengeBindsBothFingerprintsAndCorrectPinUnlocksTheScreen) {
  connectUntilChallenge();
  const Json challenge = *viewer.messageOfType("pin_challenge");
  EXPECT_EQ(challenge["scheme"], "scram_v2");
  EXPECT_EQ(challenge["sessionId"], kSessionId);
  EXPECT_EQ(challenge["viewerDtlsFp"], viewerDtlsFp);
  EXPECT_EQ(challenge["hostDtlsFp"], hostDtlsFp);
  EXPECT_EQ(challenge["iterations"], 120000);
  // The width is that of the factory's fake display.
  EXPECT_EQ(challenge["logicalWidth"], 1920);
  EXPECT_EQ(engines.capture->running(), 0) << "nothing is captured before the PIN";

  unlock();
  const Json ok = *viewer.messageOfType("pin_ok");
  EXPECT_EQ(ok["captureWidth"], 1920);
  EXPECT_EQ(ok["activePresetId"], "native");
  EXPECT_EQ(ok["presets"].size(), 6u);
  EXPECT_TRUE(session->isPinUnlocked());
  // Capture may start after pin_ok has been sent, so the count is polled and not read once.
  EXPECT_TRUE(waitUntil([&] { return engines.capture->running() == 1; }));
  EXPECT_TRUE(engines.capture->latest()->config.showsCursor);
  EXPECT_TRUE(waitUntil([&] {
    return std::find(states.begin(), states.end(), "🟢 원격 연결 중: 뷰어 노트북") != states.end();
  }));
  EXPECT_EQ(viewer.messageOfType("pin_challenge", 1), std::nullopt) << "exactly one challenge";
}

TEST_F(PeerSessionTest, AHostThatCannotMakeVirtualDisplaysOffersOnlyNative) {
  // Set before connecting, so the session sees the same answer whenever it asks. The list then
  // shrinks from the six presets of the previous test to one.
  engines.displays->canCreate = false;
  connectUntilChallenge();
  unlock();
  const Json ok = *viewer.messageOfType("pin_ok");
  ASSERT_EQ(ok["presets"].size(), 1u);
  EXPECT_EQ(ok["presets"][0]["id"], "native");
}

TEST_F(PeerSessionTest, FramesReachTheViewerOnlyAfterUnlocking) {
  connectUntilChallenge();
  unlock();
  ASSERT_TRUE(waitUntil([&] { return engines.capture->running() == 1; }));
  const auto stream = engines.capture->latest();
  std::shared_ptr<std::uint8_t> pixels(new std::uint8_t[1920 * 1080 * 4], std::default_delete<std::uint8_t[]>());
  std::fill_n(pixels.get(), 1920 * 1080 * 4, std::uint8_t{0x80});
  bool decoded = false;
  viewer.receiver->onFrame = [&] { decoded = true; };
  ASSERT_TRUE(waitUntil(
      [&] {
        stream->handlers.onFrame(webrtc::VideoFrame{.pixels = pixels, .width = 1920, .height = 1080, .strides = {1920 * 4},
                                                    .size = 1920 * 1080 * 4, .changed = std::nullopt});
        return decoded;
      },
      15s))
      << "no video frame decoded on the viewer; encoded bytes: " << session->videoSender()->encodedBytes();
  EXPECT_GT(viewer.receiver->latestFrame()->width, 0);
}

// Makes two failing attempts, one with a wrong fingerprint and one with a spent nonce, and follows
// attemptsRemaining from 4 to 3. The PIN is right both times, so the refusals come from what the
// proof is bound to.
TEST_F(PeerSessionTest, WrongProofsNeverUnlockEvenWithTheRightPinOverARelayedFingerprint) {
  connectUntilChallenge();
  const Json challenge = *viewer.messageOfType("pin_challenge");
  // The right PIN, but bound to a fingerprint a relay in the middle would have substituted.
  viewer.send({{"type", "pin_response"},
               {"proof", proofFor(kPin, challenge, challenge["nonce"], "sha-256 00:11:22")}});
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pin_failed").has_value(); }));
  const Json failed = *viewer.messageOfType("pin_failed");
  EXPECT_EQ(failed["attemptsRemaining"], 4);
  ASSERT_TRUE(failed.contains("nonce"));
  EXPECT_NE(failed["nonce"], challenge["nonce"]);

  // Before unlocking only "pin_response" is heard: input goes nowhere.
  viewer.send({{"type", "mouse"}, {"action", "click"}, {"x", 0.5}, {"y", 0.5}});
  // Both input messages go out before the second proof. With messages handled in order, the second
  // pin_failed shows that the host has already passed them, so the empty event log below is not
  // just a matter of looking too early.
  viewer.send({{"type", "text"}, {"text", "hello"}});
  // The old nonce is spent: a correct proof made with it fails.
  viewer.send({{"type", "pin_response"}, {"proof", proofFor(kPin, challenge, challenge["nonce"], hostDtlsFpAsViewerSees())}});
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pin_failed", 1).has_value(); }));
  EXPECT_EQ((*viewer.messageOfType("pin_failed", 1))["attemptsRemaining"], 3);
  EXPECT_FALSE(session->isPinUnlocked());
  EXPECT_TRUE(engines.input->events.empty());
  EXPECT_EQ(engines.capture->running(), 0);
}

TEST_F(PeerSessionTest, HostWithoutAPinRefusesTheSession) {
  // SetUp has stored a PIN, so the salt and the stored key are both cleared before the session
  // starts.
  store->update([](HostPersistedState& state) {
    state.pinSaltBase64.reset();
    state.pinStoredKeyBase64.reset();
  });
  // startSession is used because no challenge will come for connectUntilChallenge to wait for.
  startSession();
  ASSERT_TRUE(waitUntil([&] { return !closeReasons.empty(); }, 15s));
  EXPECT_EQ(closeReasons, std::vector<std::string>{"보안 PIN 미설정 차단"});
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pin_not_configured").has_value(); }))
      << "the refusal reaches the viewer before the connection goes";
  EXPECT_EQ((*viewer.messageOfType("pin_not_configured"))["error"], "대상 컴퓨터에 6자리 보안 PIN이 아직 설정되지 않았습니다.");
}

TEST_F(PeerSessionTest, RunningLockoutRefusesAtChallengeTime) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The lockout end is an absolute time in epoch seconds, here 42 seconds ahead of the moment read
  // above.
  store->update([now](HostPersistedState& state) { state.pinLockoutUntilEpoch = now + 42; });
  startSession();
  ASSERT_TRUE(waitUntil([&] { return !closeReasons.empty(); }, 15s));
  ASSERT_EQ(closeReasons.size(), 1u);
  // The seconds left count down while the session starts: on a loaded machine that takes a while.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() - now;
  bool named = false;
  // Accepts the counts that can be right given the time that has passed, with one second more for
  // rounding to whole seconds. If 3 seconds have elapsed, left runs from 38 to 42.
  for (std::int64_t left = 42 - elapsed - 1; left <= 42; ++left) {
    named = named || closeReasons[0] == "보안 PIN 잠금 대기 중 (" + std::to_string(left) + "초)";
  }
  EXPECT_TRUE(named) << closeReasons[0];
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pin_failed").has_value(); }));
  const auto failed = viewer.messageOfType("pin_failed");
  EXPECT_EQ((*failed)["attemptsRemaining"], 0);
}

TEST_F(PeerSessionTest, UnlockedMessagesReachTheirComponents) {
  connectUntilChallenge();
  unlock(/*desktopViewer=*/true);
  ASSERT_TRUE(waitUntil([&] { return engines.capture->running() == 1; }));
  EXPECT_FALSE(engines.capture->latest()->config.showsCursor) << "a desktop viewer draws its own cursor";

  // The timestamp is larger than 32 bits can hold, and the pong must return it unchanged.
  viewer.send({{"type", "ping"}, {"ts", 1765000000123}});
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("pong").has_value(); }));
  EXPECT_EQ((*viewer.messageOfType("pong"))["ts"], 1765000000123);

  // The frame rate is above the upper limit and the bitrate below the lower one: 120 fps becomes
  // 60, and 1000 kbps becomes 1,500,000 bits per second.
  viewer.send({{"type", "set_quality"}, {"fps", 120}, {"maxBitrateKbps", 1000}, {"maxSide", 500}});
  viewer.send({{"type", "clipboard_set"}, {"text", "원격 클립보드"}});
  viewer.send({{"type", "file_start"}, {"transferId", "1700000000000000"}, {"totalBytes", 3}});  // no name: ignored
  viewer.send({{"type", "set_display_preset"}, {"presetId", "no-such-preset"}});
  viewer.send({{"type", "text"}, {"text", "hi"}});
  viewer.send({{"type", "hello"}});
  // The preset error and the typed text answer messages sent after set_quality, so once both are
  // there the applied limits can be read without a wait of their own.
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("preset_error").has_value(); }, 5s));
  ASSERT_TRUE(waitUntil([&] { return !engines.input->texts.empty(); }));
  EXPECT_EQ(session->appliedMaxFramerate(), 60);
  EXPECT_EQ(session->appliedMaxBitrateBps(), 1'500'000);
  EXPECT_TRUE(waitUntil([&] { return engines.clipboard->text == std::optional<std::string>("원격 클립보드"); }));
  EXPECT_EQ(viewer.messageOfType("file_result"), std::nullopt);
}

TEST_F(PeerSessionTest, ARestartedCaptureAndAMissingKoreanSourceAreToldToTheViewer) {
  // Set before the session is made, so it holds from the first time the input engine looks.
  engines.inputSource->koreanInstalled = false;
  connectUntilChallenge();
  unlock();
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("display_info").has_value(); }));
  {
    // The lock guards the display list against a capture thread reading it during the change. The
    // block ends before the error is raised below, so the handler is not called with the lock
    // held.
    std::lock_guard guard(engines.capture->lock);
    engines.capture->displays = std::vector<CaptureDisplay>{{1, {0, 0, 1280, 720}}};
  }
  // Reports the running stream as failed. The engine must rebuild its capture from the new list,
  // and the second display_info then carries width 1280 in place of 1920.
  engines.capture->latest()->handlers.onStoppedWithError("BadMatch");
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("display_info", 1).has_value(); }, 5s))
      << "no display_info after the capture was rebuilt";
  EXPECT_EQ((*viewer.messageOfType("display_info", 1))["logicalWidth"], 1280);
  // Exactly one stream may be running: the failed one has to be gone and its replacement started.
  EXPECT_TRUE(waitUntil([&] { return engines.capture->running() == 1; }));

  viewer.send({{"type", "toggle_ime"}});
  ASSERT_TRUE(waitUntil([&] { return viewer.messageOfType("ime_state").has_value(); }));
  EXPECT_EQ(*viewer.messageOfType("ime_state"), (Json{{"type", "ime_state"}, {"isKorean", false}, {"koreanAvailable", false}}));
  EXPECT_TRUE(engines.input->events.empty()) << "no shortcut is typed on the host";
}

// Lists the unfinished downloads by the receiver's own naming rule, so the tests need not know the
// pattern. The error code keeps a folder that cannot be opened from throwing; the result is then
// empty.
std::vector<std::string> partialFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (HostFileReceiver::isPartialFileName(name)) names.push_back(name);
  }
  return names;
}

// A viewer that goes mid-transfer, however it goes, ends the session and leaves no partial file.
class ViewerGoneTest : public PeerSessionTest, public ::testing::WithParamInterface<bool> {};

// Opens a transfer, shows that pings alone keep the session going, then lets the viewer go in one
// of two ways. In both the partial file must have been removed by the time the close is reported.
TEST_P(ViewerGoneTest, EndsTheSessionAndItsPartialFiles) {
  const bool closesItsConnection = GetParam();  // else it falls silent: killed, or its network gone
  SessionTimings timings;
  timings.viewerSilenceLimit = 1500ms;
  connectUntilChallenge(timings);
  unlock();
  viewer.send({{"type", "file_start"}, {"transferId", "tx_1"}, {"fileName", "big.bin"}, {"totalBytes", 1'000'000}});
  // One short chunk is far less than the million bytes announced, so the transfer stays open and
  // its partial file stays on disk.
  viewer.send({{"type", "file_chunk"}, {"transferId", "tx_1"}, {"data", "AAAA"}});
  ASSERT_TRUE(waitUntil([&] { return partialFilesIn(engines.downloads.path()).size() == 1; }, 5s));
  // Pings keep a viewer that sends nothing else in the session.
  for (int ping = 0; ping < 6; ++ping) {
    viewer.send({{"type", "ping"}, {"ts", 1765000000000 + ping}});
    testing::runEventsFor(500ms);
  }
  // The text after << is evaluated only when the assertion fails, so front() is not called on an
  // empty vector.
  ASSERT_TRUE(closeReasons.empty()) << "a viewer that pings was given up: " << closeReasons.front();

  const auto gone = std::chrono::steady_clock::now();
  if (closesItsConnection) viewer.connection->close();
  ASSERT_TRUE(waitUntil([&] { return !closeReasons.empty(); }, 10s)) << "the host kept the session";
  // A silent viewer is given up after 1.5 seconds without a message, and 4 seconds leaves room for
  // a slow machine. A closed connection has the tighter bound of 2 seconds; the reason checked
  // next tells which path ended the session.
  EXPECT_LT(std::chrono::steady_clock::now() - gone, closesItsConnection ? 2s : 4s);
  EXPECT_EQ(closeReasons, std::vector<std::string>{std::string(closesItsConnection ? kCloseReasonConnectionEnded
                                                                                  : kCloseReasonViewerSilent)});
  EXPECT_EQ(partialFilesIn(engines.downloads.path()), std::vector<std::string>{});
}

// Bool() runs the test with false and with true, and the lambda turns the flag into a readable
// test name.
INSTANTIATE_TEST_SUITE_P(ClosingOrSilent, ViewerGoneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ClosesItsConnection" : "FallsSilent";
                         });

TEST_F(PeerSessionTest, ALockedViewerIsWatchedOnlyOnceItPings) {
  SessionTimings timings;
  // The quiet spell below lasts 2500 ms, longer than this limit, so the session would end there if
  // the watch ran from the start.
  timings.viewerSilenceLimit = 1500ms;
  connectUntilChallenge(timings);
  // A viewer that sends nothing until its PIN (the person may take a while) is not given up.
  testing::runEventsFor(2500ms);
  ASSERT_TRUE(closeReasons.empty()) << "a viewer at its PIN pad was given up: " << closeReasons.front();
  // One that pings before its PIN went away when it falls silent.
  viewer.send({{"type", "ping"}});
  const auto lastPing = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return !closeReasons.empty(); }, 10s)) << "the silent viewer was kept";
  EXPECT_LT(std::chrono::steady_clock::now() - lastPing, 4s);
  EXPECT_EQ(closeReasons, std::vector<std::string>{std::string(kCloseReasonViewerSilent)});
  // The ping starts the silence watch although the locked host sends no reply to it.
  EXPECT_FALSE(viewer.messageOfType("pong").has_value()) << "a locked host answered a ping";
}

TEST_F(PeerSessionTest, ClosesOnceAndStopsItsComponents) {
  connectUntilChallenge();
  unlock();
  ASSERT_TRUE(waitUntil([&] { return engines.capture->running() == 1; }));
  session->close("first");
  session->close("second");
  // Checked without running the event loop in between, so onClosed has to be called from within
  // close(). The second call must neither report again nor replace the reason.
  EXPECT_EQ(closeReasons, std::vector<std::string>{"first"});
  EXPECT_TRUE(session->isSessionClosed());
  EXPECT_TRUE(waitUntil([&] { return engines.capture->running() == 0; }));
}

TEST_F(PeerSessionTest, TicketEndSendsSessionExpiredThenCloses) {
  SessionTimings timings;
  timings.expiryScale = 0.01;  // 600 s of ticket in 6 s
  // No PIN is entered, so this covers a ticket that runs out while the session is still locked.
  connectUntilChallenge(timings);
  ASSERT_TRUE(waitUntil([&] { return !closeReasons.empty(); }, 15s));
  EXPECT_EQ(closeReasons, std::vector<std::string>{"세션 티켓 시간 만료"});
  EXPECT_TRUE(waitUntil([&] { return viewer.messageOfType("session_expired").has_value(); }));
}

TEST_F(PeerSessionTest, ViewerVanishingMidHandshakeIsHarmless) {
  const std::string offerSdp = viewer.offer();
  PeerSessionRequest request{kSessionId, "viewer-1", "v", extractCanonicalDtlsFp(offerSdp, DtlsFingerprintReader::Host),
                             600, 1.9e12, {}, {}};
  session = WebRTCPeerSession::create(request, {*store, engines, SessionTimings{}});
  // The candidate and state callbacks stay unset here, so the session has to manage without them.
  PeerSessionCallbacks callbacks;
  callbacks.onSendAnswer = [this](const std::string& sdp, const std::string&) { answerSdp = sdp; };
  callbacks.onClosed = [this](const std::string& reason) { closeReasons.push_back(reason); };
  session->setCallbacks(callbacks);
  session->acceptOffer(offerSdp);
  viewer.connection.reset();  // gone before the answer arrives
  // Either outcome will do, since whether the loss is noticed before the answer is ready depends
  // on timing.
  ASSERT_TRUE(waitUntil([&] { return !answerSdp.empty() || !closeReasons.empty(); }, 15s))
      << "the session must answer the offer or end";
  session->close("cleanup");
  // Only the number is checked: the reason is "cleanup" if the session was still open and an
  // earlier one otherwise.
  ASSERT_EQ(closeReasons.size(), 1u) << "the session reports its end once, whoever ended it";
  session.reset();  // the last reference goes while WebRTC may still be busy
  testing::runPostedEvents();
  EXPECT_EQ(closeReasons.size(), 1u) << "a late WebRTC event must not report a second end";
  EXPECT_EQ(engines.capture->running(), 0);
}

TEST_F(PeerSessionTest, AViewerNeverReachedEndsTheSessionInsteadOfKeepingTheHostBusy) {
  const std::string offerSdp = viewer.offer();
  PeerSessionRequest request{kSessionId, "viewer-1", "v", extractCanonicalDtlsFp(offerSdp, DtlsFingerprintReader::Host),
                             600, 1.9e12, {}, {}};
  // The silence limit stays at ten minutes and the ticket at 600 seconds, which leaves the
  // one-second connect timeout as the limit that ends the session within the wait.
  SessionTimings timings = patientTimings();
  timings.iceConnectTimeout = 1s;
  session = WebRTCPeerSession::create(request, {*store, engines, timings});
  PeerSessionCallbacks callbacks;
  callbacks.onClosed = [this](const std::string& reason) { closeReasons.push_back(reason); };
  session->setCallbacks(callbacks);
  session->acceptOffer(offerSdp);  // no candidate ever crosses: there is no path
  ASSERT_TRUE(waitUntil([&] { return !closeReasons.empty(); }, 10s)) << "the session waited for a path forever";
  EXPECT_EQ(closeReasons, std::vector<std::string>{std::string(kCloseReasonNoPath)});
}

TEST_F(PeerSessionTest, SenderCapsAreClamped) {
  PeerSessionRequest request{kSessionId, "viewer-1", "v", "sha-256 AA", 600, 1.9e12, {}, {}};
  session = WebRTCPeerSession::create(request, {*store, engines, SessionTimings{}});
  // The columns are requested kbps and fps, then expected bits per second and frame rate. 14,000
  // kbps lies within the limits and becomes 14,000,000; 50,000 is cut to 35,000,000, and -5 is
  // raised to 1,500,000. INT64_MAX times 1000 does not fit in 64 bits, so the last row guards
  // against scaling a value before it is limited.
  const std::tuple<std::int64_t, std::int64_t, std::int64_t, int> kCases[] = {
      {1000, 5, 1'500'000, 15}, {50'000, 120, 35'000'000, 60}, {14'000, 30, 14'000'000, 30},
      {-5, 0, 1'500'000, 15},   {INT64_MAX, INT64_MAX, 35'000'000, 60}};
  for (const auto& [kbps, fps, bps, framerate] : kCases) {
    session->applySenderEncodingParameters(kbps, fps);
    EXPECT_EQ(session->appliedMaxBitrateBps(), bps) << kbps;
    EXPECT_EQ(session->appliedMaxFramerate(), framerate) << fps;
  }
}

}  // namespace
}  // namespace quorvex::host
