/*
 * Drives a RemoteSignalingAgent against a scripted signaling server, which lets the tests choose
 * each relay message, close code and outage. The base fixture stores a linked host, and goOnline
 * takes the agent through auth and "auth_ok". Sessions are RecordingSession objects, either
 * adopted directly or built by the factory when an offer arrives, and they log what the agent asks
 * of them. Since everything runs through the event loop, a positive result is polled for, while a
 * message that must have no effect is followed by a marker whose answer shows that it has been
 * handled.
 */
#include <gtest/gtest.h>

#include "common/protocol/signed_statements.hpp"
#include "host/signaling/host_status_texts.hpp"
#include "host/signaling/remote_signaling_agent.hpp"
#include "tests/fixtures/fake_signaling_server.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/host/identity/store_fixture.hpp"
#include "tests/host/signaling/viewer_offer.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::FakeSignalingServer;
using testing::waitUntil;

// A session the agent owns, recording what the agent asks of it.
class RecordingSession final : public RemotePeerSession {
 public:
  RecordingSession(std::string sessionId, std::string viewerDeviceId)
      : sessionId_(std::move(sessionId)), viewerDeviceId_(std::move(viewerDeviceId)) {}
  const std::string& sessionId() const override { return sessionId_; }
  const std::string& viewerDeviceId() const override { return viewerDeviceId_; }
  // The callbacks end up in a public field, so a test can fire them as a real session would.
  void setCallbacks(PeerSessionCallbacks given) override { callbacks = std::move(given); }
  void acceptOffer(const std::string& sdp) override { offers.push_back(sdp); }
  void addRemoteIceCandidate(const protocol::signaling::IceCandidate& candidate) override {
    candidates.push_back(candidate.candidate);
  }
  // Derived from the recorded reasons, so there is no separate flag that could disagree with them.
  bool isSessionClosed() const override { return !closeReasons.empty(); }
  bool isPinUnlocked() const override { return unlocked; }
  void close(const std::string& reason) override {
    closeReasons.push_back(reason);
    // Every call is recorded, but onClosed fires for the first one only. A test that compares
    // closeReasons with a one-element list therefore also proves that the agent closed the session
    // just once.
    if (closeReasons.size() == 1 && callbacks.onClosed) callbacks.onClosed(reason);
  }

  PeerSessionCallbacks callbacks;
  std::vector<std::string> offers;
  std::vector<std::string> candidates;
  std::vector<std::string> closeReasons;
  // Set by a test to stand for an entered PIN; it decides whether another viewer's offer may
  // replace this session.
  bool unlocked = false;

 private:
  std::string sessionId_;
  std::string viewerDeviceId_;
};

class SignalingAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = fixture.open();
    // The store starts out fully linked, so the agent can sign in without any linking step. The
    // tests' messages rely on the device id "host-1".
    store->update([this](HostPersistedState& state) {
      state.serverWsUrl = server.url();
      state.accessToken = "token-1";
      state.accountId = "acct-1";
      state.displayName = "하나";
      state.deviceId = "host-1";
    });
    SignalingTimings timings;
    // Real timers run in these tests, so the intervals are cut to fractions of a second. The pong
    // timeout stays well above the ping interval.
    timings.pingInterval = 150ms;
    timings.reconnectDelay = 100ms;
    timings.pongTimeout = 500ms;
    agent = std::make_unique<RemoteSignalingAgent>(*store, timings);
    listen();
  }

  // Kept apart from SetUp because connections end with the agent they were made on: a test that
  // builds a new agent has to call this again.
  void listen() {
    QObject::connect(agent.get(), &RemoteSignalingAgent::statusUpdated,
                     [this](const std::string& text) { statuses.push_back(text); });
    QObject::connect(agent.get(), &RemoteSignalingAgent::remoteActiveChanged,
                     [this](bool active) { remoteActive.push_back(active); });
    QObject::connect(agent.get(), &RemoteSignalingAgent::accountChanged, [this] { ++accountChanges; });
  }

  bool sawStatus(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }

  std::size_t onlineStatuses() const {
    return static_cast<std::size_t>(std::count_if(statuses.begin(), statuses.end(), [](const std::string& text) {
      // Matches the start of the text, so online reports with and without the PIN note both count.
      return text.rfind("🟢 온라인", 0) == 0;
    }));
  }

  // The agent handles the relay's messages in order: once an "auth_ok" sent now has been
  // answered with the online text, everything sent before it has been handled too.
  void waitForEarlierMessages() {
    // Counted before sending, since earlier online reports stay in the list: with 2 already there,
    // the wait ends at the third. Note that the extra "auth_ok" also restarts the ping schedule.
    const std::size_t before = onlineStatuses();
    server.send({{"type", "auth_ok"}});
    ASSERT_TRUE(waitUntil([&] { return onlineStatuses() > before; })) << "the relay's messages stopped arriving";
  }

  const relay_client::RelaySignalingSocket& socket() const { return agent->signalingSocket(); }

  void goOnline() {
    // The server keeps the auths of earlier connections, so a new one is recognised by the count
    // going up, not by the list being non-empty.
    const std::size_t authsBefore = server.receivedOfType("auth").size();
    agent->startOnlineLoop();
    ASSERT_TRUE(waitUntil([&] { return server.receivedOfType("auth").size() > authsBefore; })) << "no auth sent";
    server.send({{"type", "auth_ok"}, {"onlineDeviceIds", {"host-1"}}});
    // Looks through all recorded statuses, so a test that goes online repeatedly clears them first
    // if this wait is to prove a new report. It expects the text for a host without a PIN.
    ASSERT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }));
  }

  std::shared_ptr<RecordingSession> adoptSession() {
    // These two ids are the ones that the hangup and ICE messages below match or miss. Adopting
    // the session directly skips the offer and its signature.
    auto session = std::make_shared<RecordingSession>("sess-1", "viewer-1");
    agent->adoptPeerSession(session);
    return session;
  }

  testing::StoreFixture fixture;
  FakeSignalingServer server;
  std::unique_ptr<HostIdentityStore> store;
  std::unique_ptr<RemoteSignalingAgent> agent;
  std::vector<std::string> statuses;
  std::vector<bool> remoteActive;
  int accountChanges = 0;
};

TEST_F(SignalingAgentTest, StaysOfflineWithoutADeviceId) {
  // The agent already exists at this point, so the test also requires it to read the device id
  // when the loop starts and not only when it is built.
  store->update([](HostPersistedState& state) { state.deviceId.reset(); });
  agent->startOnlineLoop();
  ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusSetupNeeded)); }));
  EXPECT_FALSE(socket().hasConnection()) << "no socket is opened without a device id";
  EXPECT_FALSE(socket().reconnectPending());
  EXPECT_FALSE(agent->shouldMaintainConnection());
}

TEST_F(SignalingAgentTest, AnswersTheChallengeWithASignedAuth) {
  // Has to be set before connecting. The characters "/", "+" and "=" show that the nonce enters
  // the signed statement exactly as received, without any escaping.
  server.helloNonce = "n0nce/+=";
  goOnline();
  EXPECT_TRUE(sawStatus(std::string(kStatusConnecting)));
  const auto auth = server.receivedOfType("auth").front();
  EXPECT_EQ(auth["accessToken"], "token-1");
  EXPECT_EQ(auth["deviceId"], "host-1");
  ASSERT_TRUE(auth["timestamp"].is_number_integer());
  // Rebuilt from the timestamp in the message itself, so the signature verifies only if the host
  // signed the same time that it sent.
  const std::string statement = wsAuthStatement("n0nce/+=", "host-1", auth["timestamp"].get<std::int64_t>());
  EXPECT_TRUE(HostIdentityStore::verifyEd25519Signature(store->publicKeyBase64().value(),
                                                        store->publicKeyFingerprintHex().value(), statement,
                                                        auth["signature"].get<std::string>()));
}

TEST_F(SignalingAgentTest, OnlineTextTellsWhetherAPinProtectsTheHost) {
  ASSERT_TRUE(store->configureSixDigitPin("482913").ok());
  // goOnline is not usable here: it waits for the online text without a PIN, which this host does
  // not report.
  agent->startOnlineLoop();
  ASSERT_TRUE(waitUntil([&] { return !server.receivedOfType("auth").empty(); }));
  server.send({{"type", "auth_ok"}});
  EXPECT_TRUE(waitUntil([&] { return sawStatus("🟢 온라인 · 언제든 접속 가능 (비밀번호 잠금 보호됨)"); }));
}

TEST_F(SignalingAgentTest, PingsOnScheduleAfterTheSignIn) {
  goOnline();
  EXPECT_TRUE(socket().pinging());
  EXPECT_EQ(socket().pingInterval(), 150ms);
  // Two pings are needed to show a repeating schedule; one could come from a single shot.
  EXPECT_TRUE(waitUntil([&] { return server.receivedOfType("ping").size() >= 2; })) << "pings keep going out";
}

TEST_F(SignalingAgentTest, ASecondAuthOkRestartsThePingScheduleRatherThanAddingOne) {
  SignalingTimings timings;
  // Long enough to see the countdown move: the test waits until less than 2 s of the 3 s remain,
  // and the restart then lifts it back to nearly 3 s. With the fixture's 150 ms the first
  // condition would hold at once.
  timings.pingInterval = 3s;
  agent = std::make_unique<RemoteSignalingAgent>(*store, timings);
  // The listeners made in SetUp went away with the replaced agent.
  listen();
  goOnline();
  EXPECT_EQ(SignalingTimings{}.pingInterval, 22s) << "the relay expects a ping every 22 s";
  ASSERT_TRUE(waitUntil([&] { return *socket().nextPingIn() < 2s; })) << "the first schedule runs";
  const auto running = *socket().nextPingIn();
  waitForEarlierMessages();  // a second "auth_ok"
  EXPECT_GT(*socket().nextPingIn(), running) << "the interval starts over";
  // Only about 1 s has passed since the first schedule began, so neither the old nor the restarted
  // one is due yet.
  EXPECT_TRUE(server.receivedOfType("ping").empty()) << "and no second schedule sent one early";
}

TEST_F(SignalingAgentTest, RefusedSignInClearsOnlyTokenAndDeviceIdAndStaysOffline) {
  for (int code : {4003, 4005, 4011}) {
    SCOPED_TRACE(code);
    // One agent serves all three rounds, and each refusal clears these two values, so they are put
    // back before signing in again.
    store->update([](HostPersistedState& state) {
      state.accessToken = "token-1";
      state.deviceId = "host-1";
    });
    // Without this, the online text of the previous round would satisfy goOnline, and its refusal
    // text would satisfy the wait below.
    statuses.clear();
    goOnline();
    const int connections = server.connectionCount();
    // Compared as a difference because the counter runs on across the rounds; each refusal must
    // report exactly one change.
    const int changesBefore = accountChanges;
    server.close(code);
    ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusSignInRefused)); }));
    EXPECT_FALSE(socket().reconnectPending()) << "no reconnection after a refused sign-in";
    EXPECT_FALSE(socket().hasConnection());
    EXPECT_EQ(server.connectionCount(), connections);
    EXPECT_FALSE(store->state().accessToken.has_value());
    EXPECT_FALSE(store->state().deviceId.has_value());
    EXPECT_EQ(store->state().accountId, "acct-1");
    EXPECT_EQ(store->state().displayName, "하나");
    EXPECT_EQ(accountChanges, changesBefore + 1);
    EXPECT_FALSE(agent->shouldMaintainConnection());
  }
}

TEST_F(SignalingAgentTest, AnyOtherCloseReconnects) {
  // 4004 lies between the refusing codes 4003 and 4005 of the test above, so refusal has to be
  // decided by single codes and not by a range.
  for (int code : {1000, 1011, 4004}) {
    SCOPED_TRACE(code);
    goOnline();
    const int connections = server.connectionCount();
    // Cleared after going online and before the close, so the reconnect text can only belong to
    // this round.
    statuses.clear();
    server.close(code);
    ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusReconnectWait)); }));
    // The next connection must come from the agent itself, as nothing here calls startOnlineLoop
    // again after the close.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == connections + 1; }));
    EXPECT_TRUE(store->state().accessToken.has_value());
  }
}

TEST_F(SignalingAgentTest, ComesBackOnlineAfterTheRelayRestarts) {
  goOnline();
  server.stop();
  // Several attempts are refused while the relay is down, each followed by the same wait.
  ASSERT_TRUE(waitUntil([&] {
    return std::count(statuses.begin(), statuses.end(), std::string(kStatusReconnectWait)) >= 3;
  }));
  statuses.clear();
  // Taken while the server is down, so only an auth sent after the restart can end the wait.
  const std::size_t authsBefore = server.receivedOfType("auth").size();
  ASSERT_TRUE(server.restart());
  ASSERT_TRUE(waitUntil([&] { return server.receivedOfType("auth").size() > authsBefore; }, 3s));
  // The online loop is not started again: the loop from goOnline has to have survived the outage.
  server.send({{"type", "auth_ok"}});
  EXPECT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }));
}

TEST_F(SignalingAgentTest, HangupFromTheSessionViewerEndsIt) {
  goOnline();
  struct Case {
    nlohmann::json hangup;
    bool ends;
  };
  // The sender must be the session's viewer, and a message without a sender ends nothing even if
  // its session id is right. The session id is optional: missing or empty is accepted, but one
  // that is given must match. So "viewer-1" with "sess-other" is ignored, while "viewer-1" with ""
  // hangs up.
  const Case kCases[] = {
      {{{"type", "rtc_hangup"}, {"fromDeviceId", "viewer-2"}}, false},
      {{{"type", "rtc_hangup"}, {"fromDeviceId", "viewer-1"}, {"sessionId", "sess-other"}}, false},
      {{{"type", "rtc_hangup"}, {"sessionId", "sess-1"}}, false},
      {{{"type", "rtc_hangup"}, {"fromDeviceId", "viewer-1"}, {"sessionId", ""}}, true},
      {{{"type", "rtc_hangup"}, {"fromDeviceId", "viewer-1"}}, true},
      {{{"type", "rtc_hangup"}, {"fromDeviceId", "viewer-1"}, {"sessionId", "sess-1"}}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hangup.dump());
    // Every case gets a new session, so its list of close reasons starts empty. After a case that
    // ends nothing, the former session is still the active one when this is adopted.
    auto session = adoptSession();
    // The online text from goOnline has to go, or the wait for a new online report after a hangup
    // would succeed immediately.
    statuses.clear();
    server.send(c.hangup);
    if (c.ends) {
      ASSERT_TRUE(waitUntil([&] { return !session->closeReasons.empty(); }));
      EXPECT_EQ(session->closeReasons, std::vector<std::string>{std::string(kCloseReasonViewerHangup)});
      EXPECT_EQ(agent->activePeerSession(), nullptr);
      EXPECT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }));
    } else {
      // Nothing visible happens when a hangup is ignored, so the marker message is what shows that
      // the agent has dealt with it.
      waitForEarlierMessages();
      EXPECT_TRUE(session->closeReasons.empty());
      EXPECT_EQ(agent->activePeerSession(), session.get());
    }
  }
}

TEST_F(SignalingAgentTest, IceReachesOnlyTheMatchingSession) {
  goOnline();
  auto session = adoptSession();
  const auto ice = [](const char* sessionId, const char* from, const char* candidate) {
    return nlohmann::json{{"type", "rtc_ice"}, {"sessionId", sessionId}, {"fromDeviceId", from},
                          {"candidate", {{"candidate", candidate}, {"sdpMid", "0"}}}};
  };
  server.send(ice("sess-other", "viewer-1", "c-wrong-session"));
  server.send(ice("sess-1", "viewer-2", "c-wrong-viewer"));
  server.send(ice("sess-1", "viewer-1", "c-right"));
  // The right one was sent last: once it is in, the others have been handled.
  ASSERT_TRUE(waitUntil([&] { return !session->candidates.empty(); }));
  // Comparing the whole list proves both that the matching candidate arrived and that neither of
  // the others did.
  EXPECT_EQ(session->candidates, std::vector<std::string>{"c-right"});
}

TEST_F(SignalingAgentTest, AccountDeletedDuringASessionClosesItFirstThenUnlinks) {
  goOnline();
  auto session = adoptSession();
  server.send({{"type", "account_deleted"}});
  ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusAccountUnlinked)); }));
  // The unlink text has been seen by now, and the close is already on record without a further
  // wait.
  EXPECT_EQ(session->closeReasons, std::vector<std::string>{std::string(kCloseReasonStopped)});
  const HostPersistedState state = store->state();
  EXPECT_FALSE(state.accessToken || state.accountId || state.displayName || state.deviceId);
  EXPECT_FALSE(agent->shouldMaintainConnection());
  EXPECT_GE(accountChanges, 1);
}

TEST_F(SignalingAgentTest, OversizedAndMalformedFramesAreDroppedAndTheLinkStays) {
  goOnline();
  const int connections = server.connectionCount();
  // 98,305 is one more than 96 × 1024 = 98,304.
  server.sendRaw(QString(98'305, 'x'));
  server.sendRaw("not json");
  // Well-formed JSON with a type that would unlink the account, so only its size can keep it from
  // taking effect. The padding alone is 98,304 characters and the wrapping puts it above that.
  server.sendRaw(R"({"type":"account_deleted","padding":")" + QString(98'304, 'p') + "\"}");
  // Valid JSON, but an array and not an object, so it has no "type" to read even though the word
  // appears in it.
  server.sendRaw(R"(["account_deleted"])");
  // Serves two purposes: all four frames have been handled, and the same link still carries
  // messages afterwards.
  waitForEarlierMessages();
  EXPECT_FALSE(sawStatus(std::string(kStatusAccountUnlinked))) << "an oversized frame must not be acted on";
  EXPECT_EQ(server.connectionCount(), connections);
  EXPECT_TRUE(waitUntil([&] { return server.receivedOfType("ping").size() >= 1; }));
}

TEST_F(SignalingAgentTest, StopGoesOfflineAndClosesTheSession) {
  goOnline();
  auto session = adoptSession();
  agent->stopOnlineLoop();
  ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusStoppedByUser)); }));
  EXPECT_EQ(session->closeReasons, std::vector<std::string>{std::string(kCloseReasonStopped)});
  EXPECT_TRUE(waitUntil([&] { return !server.hasClient(); }));
  EXPECT_FALSE(socket().hasConnection());
  EXPECT_FALSE(socket().reconnectPending()) << "stopped means no reconnection";
  EXPECT_FALSE(socket().pinging());
  // Only the last value matters, so earlier activity reports do not affect the check.
  EXPECT_TRUE(waitUntil([&] { return !remoteActive.empty() && !remoteActive.back(); }));
}

TEST_F(SignalingAgentTest, HostSideDisconnectChecksTheSocketAndStaysOnline) {
  goOnline();
  auto session = adoptSession();
  // The server sends no further "auth_ok" in this test, so an online text seen from here on comes
  // from the disconnect.
  statuses.clear();
  agent->disconnectActiveRemoteViewer();
  ASSERT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }));
  EXPECT_EQ(session->closeReasons, std::vector<std::string>{std::string(kCloseReasonHostDisconnected)});
  ASSERT_TRUE(waitUntil([&] { return !socket().awaitingPong(); })) << "the relay's pong must arrive";
  EXPECT_TRUE(socket().isOpen()) << "an answered ping keeps the socket";
  EXPECT_FALSE(socket().reconnectPending());
  EXPECT_FALSE(sawStatus(std::string(kStatusReconnectWait)));
}

// The window and the status file both follow the agent: every listener hears every report,
// and one whose context object is gone hears nothing more.
TEST_F(SignalingAgentTest, EveryListenerHearsEachReportUntilItsContextGoes) {
  std::vector<std::string> windowStatuses;
  std::vector<bool> windowActive;
  // A plain QObject serves as the connection context: Qt drops the connections when it is
  // destroyed, without an explicit disconnect.
  auto window = std::make_unique<QObject>();
  QObject::connect(agent.get(), &RemoteSignalingAgent::statusUpdated, window.get(),
                   [&](const std::string& text) { windowStatuses.push_back(text); });
  QObject::connect(agent.get(), &RemoteSignalingAgent::remoteActiveChanged, window.get(),
                   [&](bool active) { windowActive.push_back(active); });
  // Both listeners are connected before the loop starts, so neither misses a report and the lists
  // can be compared as a whole.
  goOnline();
  adoptSession();
  agent->disconnectActiveRemoteViewer();
  ASSERT_TRUE(waitUntil([&] { return !remoteActive.empty(); }));
  EXPECT_EQ(windowStatuses, statuses);
  EXPECT_EQ(windowActive, remoteActive);

  window.reset();
  // The fixture's own listener has no such context and goes on recording, which is how the stop
  // below can be waited for while this count must stay the same.
  const std::size_t heard = windowStatuses.size();
  agent->stopOnlineLoop();
  ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusStoppedByUser)); }));
  EXPECT_EQ(windowStatuses.size(), heard) << "a listener gone with its context hears nothing";
}

class IncomingOfferAgentTest : public SignalingAgentTest {
 protected:
  void SetUp() override {
    // Has to come first, as it creates the agent that the factory is set on. The factory in turn
    // is in place before goOnline, so no offer can arrive without it.
    SignalingAgentTest::SetUp();
    agent->peerSessionFactory = [this](const PeerSessionRequest& request) {
      auto session = std::make_shared<RecordingSession>(request.sessionId, request.viewerDeviceId);
      // The test shares ownership, so a session can still be inspected after the agent has let go
      // of it.
      created.push_back(session);
      requests.push_back(request);
      return session;
    };
    goOnline();
  }

  void offer(const testing::TestViewer& viewer, const std::string& sessionId) {
    server.send(viewer.offer(sessionId, "host-1").toJson());
  }

  // One entry per factory call, in order. An offer that is dropped or refused leaves both lists as
  // they were.
  std::vector<std::shared_ptr<RecordingSession>> created;
  std::vector<PeerSessionRequest> requests;
};

TEST_F(IncomingOfferAgentTest, VerifiedOfferIsAnsweredWithASignedBinding) {
  testing::TestViewer viewer;
  offer(viewer, "sess-1");
  ASSERT_TRUE(waitUntil([&] { return created.size() == 1; }));
  auto session = created.front();
  EXPECT_EQ(agent->activePeerSession(), session.get());
  // The SDP must reach the session unchanged and exactly once.
  EXPECT_EQ(session->offers, std::vector<std::string>{testing::offerSdp()});
  EXPECT_TRUE(waitUntil([&] { return !remoteActive.empty() && remoteActive.back(); }));

  // The test plays the session here: it reports an answer with its DTLS fingerprint, and the agent
  // has to sign and send it.
  session->callbacks.onSendAnswer("v=0 answer", "sha-256 99:88");
  session->callbacks.onSendIceCandidate({"candidate:1 1 udp 1 127.0.0.1 5000 typ host", std::nullopt, 0});
  // The candidate was handed over after the answer, so once it has reached the server the answer
  // is there too and can be read without another wait.
  ASSERT_TRUE(waitUntil([&] { return !server.receivedOfType("rtc_ice").empty(); }));
  const auto answer = server.receivedOfType("rtc_answer").at(0);
  EXPECT_EQ(answer["targetViewerId"], "viewer-1");
  EXPECT_EQ(answer["sessionId"], "sess-1");
  EXPECT_EQ(answer["sdp"], (nlohmann::json{{"type", "answer"}, {"sdp", "v=0 answer"}}));
  // The statement covers both ends: the fingerprint from the viewer's offer and the one reported
  // with the answer. A signature over only one of them, or with the device ids swapped, would not
  // verify.
  const std::string statement =
      dtlsAnswerStatement("sess-1", "host-1", "viewer-1", testing::kViewerSdpFingerprint, "sha-256 99:88");
  EXPECT_TRUE(HostIdentityStore::verifyEd25519Signature(store->publicKeyBase64().value(), std::nullopt, statement,
                                                        answer["dtlsSignature"].get<std::string>()));
  const auto ice = server.receivedOfType("rtc_ice").at(0);
  EXPECT_EQ(ice["targetDeviceId"], "viewer-1");
  EXPECT_EQ(ice["candidate"]["sdpMid"], "0") << "a candidate without a media id goes out as \"0\"";
}

TEST_F(IncomingOfferAgentTest, TamperedOfferIsDroppedSilently) {
  testing::TestViewer viewer;
  auto tampered = viewer.offer("sess-1", "host-1");
  // Changed after the viewer signed the offer, so the signature still belongs to "sess-1".
  tampered.sessionId = "sess-2";
  server.send(tampered.toJson());
  store->update([](HostPersistedState& state) { state.deviceId.reset(); });
  offer(viewer, "sess-3");  // genuine, but the host forgot its device id
  waitForEarlierMessages();
  EXPECT_TRUE(created.empty());
  // The viewer gets no answer of any kind, unlike the busy case below, where a verified offer is
  // refused with a hangup.
  EXPECT_TRUE(server.receivedOfType("rtc_hangup").empty());
}

TEST_F(IncomingOfferAgentTest, UnlockedSessionOfAnotherViewerKeepsTheScreen) {
  testing::TestViewer viewerA;
  testing::TestViewer viewerB;
  // Set before the offer is made, so the signed offer carries the new id. Without it both viewers
  // would be "viewer-1" and the second would count as the same viewer.
  viewerB.deviceId = "viewer-2";
  offer(viewerA, "sess-a");
  ASSERT_TRUE(waitUntil([&] { return created.size() == 1; }));
  // This is the only difference in setup from the next test, where the session stays locked and
  // the second viewer takes over.
  created[0]->unlocked = true;

  offer(viewerB, "sess-b");
  ASSERT_TRUE(waitUntil([&] { return !server.receivedOfType("rtc_hangup").empty(); }));
  const auto busy = server.receivedOfType("rtc_hangup").at(0);
  // The refusal goes to the second viewer and names that viewer's own session, so it cannot be
  // taken for the end of "sess-a".
  EXPECT_EQ(busy, (nlohmann::json{{"type", "rtc_hangup"}, {"targetDeviceId", "viewer-2"}, {"sessionId", "sess-b"},
                                  {"reason", "host_busy"}}));
  // The busy check comes before the factory, so no session is built for an offer that is refused.
  EXPECT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0]->closeReasons.empty());
  EXPECT_EQ(agent->activePeerSession(), created[0].get());

  offer(viewerA, "sess-a2");  // the same viewer again replaces its own session
  ASSERT_TRUE(waitUntil([&] { return created.size() == 2; }));
  EXPECT_EQ(created[0]->closeReasons, std::vector<std::string>{std::string(kCloseReasonReplaced)});
  EXPECT_EQ(agent->activePeerSession(), created[1].get());
}

TEST_F(IncomingOfferAgentTest, SessionWaitingForItsPinIsReplacedByAnyVerifiedOffer) {
  testing::TestViewer viewerA;
  testing::TestViewer viewerB;
  viewerB.deviceId = "viewer-2";
  offer(viewerA, "sess-a");
  ASSERT_TRUE(waitUntil([&] { return created.size() == 1; }));
  offer(viewerB, "sess-b");
  ASSERT_TRUE(waitUntil([&] { return created.size() == 2; }));
  EXPECT_EQ(created[0]->closeReasons, std::vector<std::string>{std::string(kCloseReasonReplaced)});
  testing::runPostedEvents();  // the replaced session's close report, queued for the event loop
  EXPECT_EQ(agent->activePeerSession(), created[1].get()) << "the replaced session's late close changes nothing";

  // This time the active session closes on its own, which must clear it and report that no viewer
  // is active.
  created[1]->close("네트워크 연결 끊김");
  EXPECT_TRUE(waitUntil([&] { return agent->activePeerSession() == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !remoteActive.empty() && !remoteActive.back(); }));
}

}  // namespace
}  // namespace quorvex::host
