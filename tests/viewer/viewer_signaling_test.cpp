// The viewer's side of the signaling socket against a scripted endpoint, for the frame
// rules and message handling a real relay never exercises on demand.
#include "common/protocol/key_forms.hpp"
#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/fake_signaling_server.hpp"
#include "tests/fixtures/scripted_http_responder.hpp"
#include "tests/viewer/viewer_test_support.hpp"

namespace quorvex::viewer {
namespace {

using namespace quorvex::viewer::testing;
using quorvex::testing::FakeSignalingServer;
using quorvex::testing::ScriptedHttpResponder;
using quorvex::testing::waitUntil;

// Each test starts with a viewer that has signed in from stored data, opened one signaling
// connection and sent one auth frame. The tests count further connections and frames from there.
class ViewerSignalingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the client exists, because the client may ask for its hosts as soon as it starts.
    // Other targets get the default answer.
    rest.fallback = [](const ScriptedHttpResponder::Request& request) {
      if (request.target == "/v1/remote/devices") {
        return ScriptedHttpResponder::Answer{200, R"({"hosts":[{"deviceId":"dev_host","isOnline":true}]})"};
      }
      return ScriptedHttpResponder::Answer{};
    };
    ServiceEndpoints endpoints = ServiceEndpoints::forRelay(QString::fromStdString(rest.baseUrl()));
    // The scripted socket listens at an address of its own, so the one derived from the REST base
    // URL is replaced.
    endpoints.signalingUrl = QString::fromStdString(relaySocket.url());
    viewer = std::make_unique<ViewerInstallation>(endpoints);
    // A session stored by an earlier run.
    auto vault = viewer->openVault();
    // The session has to be complete before restart(), whose new client picks it up from the same
    // files. The token goes through the vault, the rest into its plain preferences.
    ASSERT_TRUE(vault->write(session_keys::kAccessToken, "tok-viewer").ok());
    vault->preferences().write(session_keys::kAccountId, "acct_1");
    vault->preferences().write(session_keys::kDisplayName, "Tester");
    vault->preferences().write(session_keys::kViewerDeviceId, "dev_viewer");
    // Owned by the installation; a further restart() destroys this client and leaves the pointer
    // stale.
    client = &viewer->restart();
    ASSERT_TRUE(waitUntil([&] { return !relaySocket.receivedOfType("auth").empty(); }));
  }

  std::size_t hostRefreshes() const { return rest.countOf("GET", "/v1/remote/devices"); }

  // Both servers are declared before the viewer, so the viewer is destroyed first and its client
  // does not outlive them.
  ScriptedHttpResponder rest;
  FakeSignalingServer relaySocket;
  std::unique_ptr<ViewerInstallation> viewer;
  RemoteApiClient* client = nullptr;
};

TEST_F(ViewerSignalingTest, AnswersTheChallengeWithTheSignedStatement) {
  const Json auth = relaySocket.receivedOfType("auth").front();
  EXPECT_EQ(auth["accessToken"], "tok-viewer");
  EXPECT_EQ(auth["deviceId"], "dev_viewer");
  ASSERT_TRUE(auth["timestamp"].is_number_integer()) << "the timestamp is a JSON integer";
  // Rebuilt from the nonce the server sent and the timestamp in the frame, so the signature must
  // cover exactly those two values and the device id.
  const std::string statement =
      wsAuthStatement(relaySocket.helloNonce, "dev_viewer", auth["timestamp"].get<std::int64_t>());
  EXPECT_TRUE(verifyEd25519Signature(client->cryptoIdentity()->publicKeyBase64(), client->cryptoIdentity()->fingerprintHex(),
                                     statement, auth["signature"].get<std::string>()));
}

TEST_F(ViewerSignalingTest, KeepsItsOwnMessagesAndHandsOnTheRest) {
  // Nine frames go out and six come through as events: auth_ok, the hangup without a session id
  // and the text that is not JSON are held back.
  relaySocket.send({{"type", "auth_ok"}, {"onlineDeviceIds", {"dev_host"}}});
  relaySocket.send({{"type", "2fa_prompt"}, {"requestId", "req_1"}});
  relaySocket.send({{"type", "host_offline"}});
  relaySocket.send({{"type", "rtc_hangup"}, {"sessionId", "sess_1"}});
  relaySocket.send({{"type", "rtc_hangup"}});  // lacks its required session id
  relaySocket.send({{"type", "brand_new_type"}, {"x", 1}});
  relaySocket.sendRaw("not json");
  relaySocket.send({{"type", "presence_update"}});
  relaySocket.send({{"type", "marker"}});  // handled in order: once it is out, so is everything before
  ASSERT_TRUE(waitUntil([&] { return viewer->eventOfType("marker").has_value() && client->signalingPinging(); }));

  std::vector<std::string> types;
  for (const Json& event : viewer->events) types.push_back(event.value("type", ""));
  // Presence updates refresh the host list and reach the session screens too.
  EXPECT_EQ(types, (std::vector<std::string>{"2fa_prompt", "host_offline", "rtc_hangup", "brand_new_type",
                                             "presence_update", "marker"}));
  // The prompt is kept by the client as well as handed on.
  ASSERT_TRUE(client->pending2faPrompt().has_value());
  EXPECT_EQ(client->pending2faPrompt()->value("requestId", ""), "req_1");
  EXPECT_EQ(viewer->events[3]["x"], 1) << "unknown messages are handed on whole";
}

TEST_F(ViewerSignalingTest, FramesAreMeasuredInCharactersUpToTheLimit) {
  // "가" is one character but three UTF-8 bytes: the limit counts characters.
  const auto frameOf = [](std::size_t characters) {
    const QString head = R"({"type":"big","pad":")";
    const QString tail = R"("})";
    return head + QString(static_cast<qsizetype>(characters) - head.size() - tail.size(), QChar(0xAC00)) + tail;
  };
  // One character over the limit, and sent first, so the test also shows that later frames still
  // get through.
  relaySocket.sendRaw(frameOf(98'305));
  relaySocket.sendRaw(frameOf(98'304));
  relaySocket.send({{"type", "marker"}});
  ASSERT_TRUE(waitUntil([&] { return viewer->eventOfType("marker").has_value(); }));
  ASSERT_EQ(viewer->events.size(), 2u) << "only the frame within the limit is handled";
  // 98'304 less the 23 fixed characters leaves 98'281 of padding, or 294'843 bytes in UTF-8. A
  // limit counted in bytes would have refused this frame.
  EXPECT_EQ(viewer->events.front()["pad"].get<std::string>().size(), (98'304u - 23u) * 3u);
}

TEST_F(ViewerSignalingTest, PresenceRefreshesTheHostsEachTimeWithOnePingSchedule) {
  // Starting up may already have fetched the list, so only the increase is compared.
  const std::size_t before = hostRefreshes();
  relaySocket.send({{"type", "presence_update"}});
  relaySocket.send({{"type", "presence_update"}});
  // Exactly two more requests: updates arriving back to back are not merged into one.
  ASSERT_TRUE(waitUntil([&] { return hostRefreshes() == before + 2 && client->signalingPinging(); }));
  ASSERT_EQ(client->hosts().size(), 1u);
  EXPECT_TRUE(client->hosts().front().isOnline);

  // One schedule, restarted by each refresh (the socket keeps a single timer), and it runs.
  ASSERT_TRUE(client->signalingSocket().nextPingIn().has_value());
  EXPECT_LE(*client->signalingSocket().nextPingIn(), fastTimings().pingInterval);
  const std::size_t pingsBefore = relaySocket.receivedOfType("ping").size();
  // Two further pings, since a timer that fired once and stopped would already satisfy a wait for
  // one.
  EXPECT_TRUE(waitUntil([&] { return relaySocket.receivedOfType("ping").size() >= pingsBefore + 2; }));
}

TEST_F(ViewerSignalingTest, AClosedSocketIsReopenedAndChallengedAgain) {
  relaySocket.close(1001);
  // SetUp has seen the first auth frame, so a second one means that the viewer reconnected, after
  // the shortened 150 ms delay, and signed again.
  ASSERT_TRUE(waitUntil([&] { return relaySocket.receivedOfType("auth").size() == 2; }))
      << "the viewer should reconnect and answer the new challenge";
  EXPECT_EQ(relaySocket.connectionCount(), 2);
}

TEST_F(ViewerSignalingTest, AccountDeletedSignsOutAndNothingReconnects) {
  relaySocket.send({{"type", "account_deleted"}});
  ASSERT_TRUE(waitUntil([&] { return !client->isAuthenticated(); }));
  EXPECT_TRUE(viewer->events.empty()) << "account_deleted is not handed on";
  // Read through a newly opened vault, which shows that the token is gone from storage and not
  // only from the client's memory.
  EXPECT_FALSE(viewer->openVault()->read(session_keys::kAccessToken).has_value());
  EXPECT_FALSE(client->signalingSocket().reconnectPending()) << "signing out leaves no reconnection behind";
  EXPECT_FALSE(client->signalingConnected());
  // Even an explicit request must do nothing without a session; the connection count of 1 below
  // confirms it from the server's side.
  client->connectSignalingSocket();
  EXPECT_FALSE(client->signalingConnected()) << "signed out, the socket stays closed";
  EXPECT_EQ(relaySocket.connectionCount(), 1);
}

}  // namespace
}  // namespace quorvex::viewer
