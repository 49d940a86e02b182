/*
 * Drives a relay through its WebSocket signaling and its REST API and checks what each device gets
 * back. The fixture starts a relay and signs in one account with a host and two viewers; its
 * helpers put a device online, obtain an approved grant and build an offer from it. The main path
 * is challenge, sign-in, 2FA request and approval, offer, answer, candidates, hang-up; the other
 * tests break one step of it at a time. Order matters throughout: a socket has to be signed in
 * before the event it should hear about takes place. Timeout and connection limit tests start
 * their own relay with tight settings.
 */
#include <gtest/gtest.h>

#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

// The fingerprint line matters: the relay is expected to hand the host a viewerDtlsFp starting
// with "sha-256 " next to this SDP, which itself must arrive unchanged.
constexpr const char* kOfferSdp =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "a=fingerprint:sha-256 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";

class RelaySignalingTest : public ::testing::Test {
 protected:
  // One STUN and one TURN entry, so a device should be handed exactly two servers, STUN first. The
  // 4200 seconds come back in the TURN user name as its expiry time.
  RelaySettings iceSettings() {
    RelaySettings settings;
    settings.iceUrls = {"stun:stun.example.com:3478"};
    settings.turn = TurnSettings{{"turn:turn.example.com:3478"}, "shared-with-the-turn-server", std::chrono::seconds(4200)};
    return settings;
  }

  // Signs in a device with its own token on a fresh socket and answers the socket.
  std::unique_ptr<SignalingClient> online(const TestDevice& device) {
    // A failed sign-in is recorded with EXPECT because gtest's ASSERT macros need a function
    // returning void. The client is therefore returned even when it was refused, and the caller's
    // next wait fails as well.
    auto client = std::make_unique<SignalingClient>(relay.port());
    EXPECT_TRUE(client->authenticate(device)) << device.role << " was not let in";
    return client;
  }

  // The viewer asks for a connection, the phone approves it by REST; answers the approval
  // the viewer gets.
  Json approvedGrant(SignalingClient& viewerSocket) {
    // The viewer's socket must already be signed in here, since the approval is awaited on it and
    // not in a REST reply. The short code from this reply is what the phone sends back to approve.
    const Json request =
        relay
            .post("/v1/remote/2fa/create", Json{{"viewerDeviceId", a.viewer.deviceId}, {"hostDeviceId", a.host.deviceId}},
                  a.viewer.accessToken)
            .json();
    EXPECT_EQ(relay.post("/v1/remote/2fa/approve", Json{{"shortCode", request["shortCode"]}}, a.phone.accessToken).status,
              200u);
    auto approved = viewerSocket.nextOfType("2fa_approved");
    EXPECT_TRUE(approved) << "the requesting viewer got no 2fa_approved";
    // Without an approval this yields an empty object instead of dereferencing an empty optional;
    // offer() then sends a null grantToken and the test fails at its own check.
    return approved.value_or(Json::object());
  }

  // The session id is the caller's choice and need not match the grant, so a test can reuse a
  // grant under a new id. The contains() check is needed because grant is const, and a const JSON
  // object must not be indexed with a key it lacks.
  Json offer(const Json& grant, const std::string& sessionId) {
    return Json{{"type", "rtc_offer"},
                {"targetHostId", a.host.deviceId},
                {"grantToken", grant.contains("grantToken") ? grant["grantToken"] : Json(nullptr)},
                {"sessionId", sessionId},
                {"dtlsSignature", "c2lnbmF0dXJl"},
                {"sdp", {{"type", "offer"}, {"sdp", kOfferSdp}}}};
  }

  // The relay must be declared before the account: members are built in this order, and the
  // account signs its devices in on the running relay.
  RelayFixture relay{iceSettings()};
  SignedInAccount a{relay, "ada@example.com"};
};

TEST_F(RelaySignalingTest, EveryConnectionGetsAFreshChallenge) {
  SignalingClient first(relay.port());
  SignalingClient second(relay.port());
  const auto one = first.nextOfType("hello_challenge");
  const auto two = second.nextOfType("hello_challenge");
  ASSERT_TRUE(one && two);
  // The length is counted in characters of the nonce as sent, not in decoded bytes.
  EXPECT_GE((*one)["nonce"].get<std::string>().size(), 32u);
  EXPECT_NE((*one)["nonce"], (*two)["nonce"]);
}

TEST_F(RelaySignalingTest, AuthIsRefusedWithTheRevokingCodesOnlyForABadSignIn) {
  SignedInAccount b(relay, "bob@example.com");
  TestDevice unregistered = TestDevice::generate("host");
  unregistered.deviceId = "dev_unknown";
  // Carries the real host's id with a key pair that was never registered for it, so the id is
  // accepted and the signature is what fails.
  TestDevice wrongKey = TestDevice::generate("host");
  wrongKey.deviceId = a.host.deviceId;

  struct Case {
    const char* what;
    std::string token;
    const TestDevice* device;
    std::uint16_t closeCode;
  };
  // The codes separate three failures: 4011 when the token is unknown, 4003 when the token is
  // known but does not cover the device, 4005 when both fit and the signature does not. The last
  // two rows show that a device's token is bound to that device, even within one account.
  const Case cases[] = {
      {"unknown token", "qxa_unknown", &a.host, 4011},
      {"device of another account", a.token, &b.host, 4003},
      {"unregistered device", a.token, &unregistered, 4003},
      {"signature by another key", a.token, &wrongKey, 4005},
      {"a host's token for a viewer", a.host.accessToken, &a.viewer, 4003},
      {"a viewer's token for another viewer", a.viewer.accessToken, &a.phone, 4003},
  };
  for (const Case& c : cases) {
    // A refusal closes the socket, so each case needs its own.
    SignalingClient client(relay.port());
    EXPECT_FALSE(client.authenticate(c.token, *c.device)) << c.what << " was let in";
    EXPECT_EQ(client.closeCode(), c.closeCode) << c.what;
  }

  // A signature over another nonce (a replay) is refused too.
  SignalingClient replay(relay.port());
  ASSERT_TRUE(replay.nextOfType("hello_challenge"));
  // The same current timestamp goes into the statement and the frame, which leaves the nonce as
  // the one thing that is wrong.
  const std::int64_t now = unixSecondsNow();
  replay.send(Json{{"type", "auth"},
                   {"accessToken", a.token},
                   {"deviceId", a.host.deviceId},
                   {"timestamp", now},
                   {"signature", a.host.sign(wsAuthStatement("an old nonce", a.host.deviceId, now))}});
  EXPECT_EQ(replay.closeCode(), 4005);
}

TEST_F(RelaySignalingTest, PresenceFollowsHostsComingAndGoing) {
  // The viewer signs in first so that the host's arrival reaches it as an update.
  auto viewer = online(a.viewer);
  {
    auto host = online(a.host);
    const auto update = viewer->nextOfType("presence_update");
    ASSERT_TRUE(update);
    EXPECT_NE(std::find((*update)["onlineDeviceIds"].begin(), (*update)["onlineDeviceIds"].end(), a.host.deviceId),
              (*update)["onlineDeviceIds"].end());
    const Json hosts = relay.get("/v1/remote/devices", a.token).json()["hosts"];
    EXPECT_EQ(hosts[0]["isOnline"], true);

    SignalingClient second(relay.port());
    const auto ok = second.authenticate(a.phone);
    ASSERT_TRUE(ok);
    // Viewer, host and phone make three: the sign-in reply counts the device that is just signing
    // in. The host and phone sockets both close at the end of this block, in reverse order of
    // declaration.
    EXPECT_EQ((*ok)["onlineDeviceIds"].size(), 3u) << ok->dump();
  }
  // The phone leaves first, then the host: the last update must no longer list the host.
  bool hostGone = false;
  // Updates caused by the phone may still be queued and list the host, so reading goes on until
  // one omits it. The loop also ends when no further update arrives; hostGone then keeps its last
  // value, or false if there was none.
  while (auto update = viewer->nextOfType("presence_update")) {
    const Json ids = (*update)["onlineDeviceIds"];
    hostGone = std::find(ids.begin(), ids.end(), a.host.deviceId) == ids.end();
    if (hostGone) break;
  }
  EXPECT_TRUE(hostGone) << "the host still counts as online";
  EXPECT_EQ(relay.get("/v1/remote/devices", a.token).json()["hosts"][0]["isOnline"], false);
}

TEST_F(RelaySignalingTest, AnApprovedOfferIsRoutedAndTheSessionRunsBetweenItsTwoDevices) {
  auto host = online(a.host);
  auto viewer = online(a.viewer);
  // The phone has to be online before the request is created, or there would be no socket to
  // receive the prompt.
  auto phone = online(a.phone);

  const Json request =
      relay.post("/v1/remote/2fa/create", Json{{"viewerDeviceId", a.viewer.deviceId}, {"hostDeviceId", a.host.deviceId}},
                 a.viewer.accessToken)
          .json();
  const auto prompt = phone->nextOfType("2fa_prompt");
  ASSERT_TRUE(prompt) << "the account's other viewer was not asked";
  EXPECT_EQ((*prompt)["requestId"], request["requestId"]);
  EXPECT_FALSE(prompt->contains("shortCode")) << "the prompt gives the code away";

  ASSERT_EQ(relay.post("/v1/remote/2fa/approve", Json{{"shortCode", request["shortCode"]}}, a.phone.accessToken).status,
            200u);
  const auto grant = viewer->nextOfType("2fa_approved");
  ASSERT_TRUE(grant);
  EXPECT_EQ((*grant)["requestId"], request["requestId"]);
  EXPECT_EQ((*grant)["iceServers"][0]["urls"][0], "stun:stun.example.com:3478");
  // The viewer's own TURN credential, valid for the configured lifetime.
  const auto expectTurnFor = [](const Json& servers, const std::string& deviceId) {
    ASSERT_EQ(servers.size(), 2u) << servers.dump();
    EXPECT_EQ(servers[1]["urls"][0], "turn:turn.example.com:3478");
    const std::string userName = servers[1]["username"];
    // The user name is "<expiry>:<device id>". At 1700000000 it reads "1700004200:" plus the id:
    // the colon is at index 10, the first ten digits are the expiry, the rest must equal the id.
    // The 30 seconds of tolerance absorb the time between issuing and checking.
    const auto colon = userName.find(':');
    ASSERT_NE(colon, std::string::npos) << userName;
    EXPECT_EQ(userName.substr(colon + 1), deviceId);
    EXPECT_NEAR(std::stoll(userName.substr(0, colon)), unixSecondsNow() + 4200, 30);
    // The credential is recomputed from the shared secret and the user name, so a wrong expiry or
    // id in the name would not go unnoticed by the TURN server either.
    EXPECT_EQ(servers[1]["credential"], turnCredential("shared-with-the-turn-server", userName));
    EXPECT_EQ(servers.dump().find("shared-with-the-turn-server"), std::string::npos) << "the secret left the relay";
  };
  expectTurnFor((*grant)["iceServers"], a.viewer.deviceId);

  const std::string sessionId = (*grant)["grantId"];
  viewer->send(offer(*grant, sessionId));
  const auto delivered = host->nextOfType("rtc_offer");
  ASSERT_TRUE(delivered) << "the host got no offer";
  EXPECT_EQ((*delivered)["sessionId"], sessionId);
  EXPECT_EQ((*delivered)["grantId"], (*grant)["grantId"]);
  EXPECT_EQ((*delivered)["dtlsSignature"], "c2lnbmF0dXJl");
  // The viewer's identity comes from the relay: the offer sent above holds no id, key or name of
  // its sender.
  EXPECT_EQ((*delivered)["fromViewer"]["deviceId"], a.viewer.deviceId);
  EXPECT_EQ((*delivered)["fromViewer"]["publicKey"], a.viewer.publicKey);
  EXPECT_EQ((*delivered)["fromViewer"]["keyFingerprint"], a.viewer.fingerprint);
  EXPECT_EQ((*delivered)["fromViewer"]["deviceName"], "Laptop");
  EXPECT_EQ((*delivered)["sdp"]["sdp"], kOfferSdp);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ((*delivered)["viewerDtlsFp"].get<std::string>().rfind("sha-256 ", 0), 0u) << delivered->dump();
  EXPECT_GT((*delivered)["remainingSec"].get<double>(), 3500);
  // expiresAt is in milliseconds while the clock helper returns seconds, hence the factor of 1000.
  EXPECT_GT((*delivered)["expiresAt"].get<double>(), unixSecondsNow() * 1000.0);
  EXPECT_EQ((*delivered)["iceServers"][0]["urls"][0], "stun:stun.example.com:3478");
  // The host gets a TURN credential under its own id, not a copy of the viewer's.
  expectTurnFor((*delivered)["iceServers"], a.host.deviceId);
  EXPECT_FALSE(delivered->contains("grantToken")) << "the grant token reached the host";

  host->send(Json{{"type", "rtc_answer"},
                  {"targetViewerId", a.viewer.deviceId},
                  {"sessionId", sessionId},
                  {"dtlsSignature", "YW5zd2Vy"},
                  {"sdp", {{"type", "answer"}, {"sdp", "v=0\r\n"}}}});
  const auto answer = viewer->nextOfType("rtc_answer");
  ASSERT_TRUE(answer);
  // The relay swaps the target field for the sender's id, so the receiver learns who answered
  // without trusting the frame's author.
  EXPECT_EQ((*answer)["fromHostId"], a.host.deviceId);
  EXPECT_EQ((*answer)["dtlsSignature"], "YW5zd2Vy");
  EXPECT_FALSE(answer->contains("targetViewerId"));

  const Json candidate{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
  viewer->send(Json{{"type", "rtc_ice"}, {"targetDeviceId", a.host.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  host->send(Json{{"type", "rtc_ice"}, {"targetDeviceId", a.viewer.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  const auto iceAtHost = host->nextOfType("rtc_ice");
  const auto iceAtViewer = viewer->nextOfType("rtc_ice");
  ASSERT_TRUE(iceAtHost && iceAtViewer);
  EXPECT_EQ((*iceAtHost)["fromDeviceId"], a.viewer.deviceId);
  EXPECT_EQ((*iceAtViewer)["fromDeviceId"], a.host.deviceId);
  EXPECT_EQ((*iceAtHost)["candidate"]["candidate"], candidate["candidate"]);

  // The phone is not part of the session: it can neither inject nor receive.
  phone->send(Json{{"type", "rtc_ice"}, {"targetDeviceId", a.host.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  // The frame is well formed and names a live session, so the refusal rests on the phone not being
  // one of its two devices.
  EXPECT_TRUE(phone->nextOfType("error")) << "a stranger's candidate was not refused";

  viewer->send(Json{{"type", "rtc_hangup"}, {"targetDeviceId", a.host.deviceId}, {"sessionId", sessionId}, {"reason", "user_exit"}});
  const auto hangup = host->nextOfType("rtc_hangup");
  ASSERT_TRUE(hangup);
  EXPECT_EQ((*hangup)["fromDeviceId"], a.viewer.deviceId);
  EXPECT_EQ((*hangup)["reason"], "user_exit");

  // After the hang-up the session is gone, and so is routing between the two.
  viewer->send(Json{{"type", "rtc_ice"}, {"targetDeviceId", a.host.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  // Waiting for this error first means the relay has already handled the late candidate, so the
  // short wait on the host below is enough to show that it was not forwarded.
  EXPECT_TRUE(viewer->nextOfType("error"));
  host->send(Json{{"type", "ping"}});
  EXPECT_FALSE(host->nextOfType("rtc_ice", 300ms)) << "a candidate crossed after the hang-up";
}

TEST_F(RelaySignalingTest, OffersWithoutAValidGrantAreRefused) {
  auto viewer = online(a.viewer);
  auto host = online(a.host);

  // An empty grant object makes offer() send a null grantToken.
  viewer->send(offer(Json::object(), "sess_1"));
  EXPECT_TRUE(viewer->nextOfType("error")) << "an offer without a grant was not refused";

  Json forged = offer(Json::object(), "sess_2");
  forged["grantToken"] = "qxg_forged";
  viewer->send(forged);
  EXPECT_TRUE(viewer->nextOfType("error")) << "a forged grant was not refused";

  const Json grant = approvedGrant(*viewer);
  viewer->send(offer(grant, "sess_3"));
  ASSERT_TRUE(host->nextOfType("rtc_offer"));
  // Same grant, new session id: the first offer was delivered, so the grant counts as spent.
  viewer->send(offer(grant, "sess_4"));
  EXPECT_TRUE(viewer->nextOfType("error")) << "a used grant opened a second session";

  // A grant belongs to its viewer: the phone cannot spend the viewer's grant.
  const Json another = approvedGrant(*viewer);
  auto phone = online(a.phone);
  phone->send(offer(another, "sess_5"));
  EXPECT_TRUE(phone->nextOfType("error"));
  // The host's one legitimate offer, sess_3, was consumed above, so another offer here means a
  // refused one got through.
  EXPECT_FALSE(host->nextOfType("rtc_offer", 300ms)) << "the host got an offer paid with someone else's grant";
}

TEST_F(RelaySignalingTest, AnOfferToAnOfflineHostAnswersHostOfflineAndKeepsTheGrant) {
  auto viewer = online(a.viewer);
  // Request and approval work while the host is offline; its absence shows up when the offer is
  // sent.
  const Json grant = approvedGrant(*viewer);
  viewer->send(offer(grant, "sess_offline"));
  const auto offline = viewer->nextOfType("host_offline");
  ASSERT_TRUE(offline);
  EXPECT_TRUE((*offline)["error"].is_string());

  auto host = online(a.host);
  // Resends the same grant under another session id. An offer that could not be delivered must not
  // use up the grant, or the user would need a second approval.
  viewer->send(offer(grant, "sess_later"));
  EXPECT_TRUE(host->nextOfType("rtc_offer")) << "the grant was spent by the failed offer";
}

TEST_F(RelaySignalingTest, AccountDeletionTellsEveryDeviceAndClosesItsSockets) {
  auto host = online(a.host);
  auto viewer = online(a.viewer);
  ASSERT_EQ(relay.del("/v1/remote/account", a.token).status, 200u);
  // The notice is expected on both sockets before the close, so a device can tell deletion from an
  // ordinary 4003.
  for (SignalingClient* client : {host.get(), viewer.get()}) {
    EXPECT_TRUE(client->nextOfType("account_deleted"));
    EXPECT_EQ(client->closeCode(), 4003);
  }
}

TEST_F(RelaySignalingTest, DeletingADeviceClosesItsSocketWithARevokingCode) {
  auto viewer = online(a.viewer);
  auto host = online(a.host);
  // Takes the update about the host's arrival off the queue; left there, it would satisfy the
  // check after the deletion.
  ASSERT_TRUE(viewer->nextOfType("presence_update"));
  ASSERT_EQ(relay.del("/v1/remote/devices/" + a.host.deviceId, a.token).status, 200u);
  EXPECT_EQ(host->closeCode(), 4003);
  EXPECT_TRUE(viewer->nextOfType("presence_update")) << "the viewer was not told the host went away";

  SignalingClient again(relay.port());
  EXPECT_FALSE(again.authenticate(a.host));
  // 4011 is the code for an unknown token: deleting the device removes its token too, not just its
  // registration.
  EXPECT_EQ(again.closeCode(), 4011) << "the removed host's token still signs in";
}

TEST_F(RelaySignalingTest, MalformedFramesAreDroppedAndTheRelayKeepsRunning) {
  auto viewer = online(a.viewer);
  auto host = online(a.host);
  // Clears the pending presence update, because next() below accepts a frame of whatever type and
  // must find none.
  ASSERT_TRUE(viewer->nextOfType("presence_update"));
  // Covers text that is not JSON, JSON that is no object, a missing or non-string type, wrong or
  // missing fields, unclosed nesting and an unknown type. The offer here lacks its session id and
  // SDP and is met with silence, unlike a complete offer with a null grant, which gets an error.
  const std::string junk[] = {"not json", "[1,2,3]", "{\"no\":\"type\"}", "{\"type\":42}",
                              "{\"type\":\"rtc_ice\",\"targetDeviceId\":7}",
                              "{\"type\":\"rtc_offer\",\"targetHostId\":\"x\"}", std::string(200, '{'),
                              "{\"type\":\"unknown_kind\"}"};
  for (const std::string& frame : junk) viewer->sendRaw(frame);
  viewer->sendRaw("\x01\x02\x03", /*binary=*/true);
  EXPECT_FALSE(viewer->next(300ms)) << "the relay answered a malformed frame";

  // An answer for a session the relay never opened goes nowhere.
  host->send(Json{{"type", "rtc_answer"}, {"targetViewerId", a.viewer.deviceId}, {"sessionId", "sess_none"},
                  {"dtlsSignature", "x"}, {"sdp", {{"type", "answer"}, {"sdp", "v=0"}}}});
  EXPECT_FALSE(viewer->next(300ms)) << "an answer outside any session was delivered";

  // An oversized frame ends only that socket.
  viewer->sendRaw(std::string(kSignalingFrameLimitBytes + 1, ' '));
  EXPECT_EQ(viewer->closeCode(), 1009);
  EXPECT_TRUE(online(a.viewer)) << "the relay stopped accepting sockets";
  EXPECT_EQ(relay.get("/healthz").status, 200u);
}

TEST_F(RelaySignalingTest, TheSignalingPathIsTheOnlyWebSocketEndpoint) {
  namespace beast = boost::beast;
  boost::asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  // This connect overload throws on failure, so the error code checked below can come from the
  // handshake alone.
  beast::get_lowest_layer(ws).connect(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), relay.port()));
  beast::error_code ec;
  ws.handshake("127.0.0.1", "/ws/other", ec);
  EXPECT_TRUE(ec) << "a WebSocket opened on another path";
}

}  // namespace
}  // namespace quorvex::relay::testing

namespace quorvex::relay::testing {
namespace {

TEST(RelaySignalingTimeouts, SilentSocketsAreClosedWithACodeThatOnlyMeansReconnect) {
  RelaySettings settings;
  // Both limits are short to keep the test quick; the idle limit is still six times the 250 ms
  // ping interval used below, which leaves room for a slow machine.
  settings.signalingAuthTimeout = 300ms;
  settings.signalingIdleTimeout = 1500ms;
  RelayFixture relay(settings);
  SignedInAccount a(relay, "ada@example.com");

  SignalingClient neverAuthenticates(relay.port());
  const auto authCode = neverAuthenticates.closeCode();
  ASSERT_TRUE(authCode) << "a socket that never authenticated stayed open";
  // These are the sign-in refusal codes. A timeout must use another one, or a device that was
  // merely slow would take its sign-in for revoked.
  EXPECT_NE(*authCode, 4003);
  EXPECT_NE(*authCode, 4005);
  EXPECT_NE(*authCode, 4011);

  SignalingClient pinging(relay.port());
  ASSERT_TRUE(pinging.authenticate(a.host));
  SignalingClient silent(relay.port());
  ASSERT_TRUE(silent.authenticate(a.viewer));
  // One keeps pinging, well inside the idle time, until the other has been closed as idle.
  EXPECT_TRUE(quorvex::testing::eventually([&] {
    pinging.send(Json{{"type", "ping"}});
    return silent.waitClosed(250ms);
  })) << "an idle socket stayed open";
  SignalingClient probe(relay.port());
  EXPECT_TRUE(probe.authenticate(a.phone));
  EXPECT_FALSE(pinging.waitClosed(10ms)) << "a pinging socket was closed as idle";
}

}  // namespace
}  // namespace quorvex::relay::testing

namespace quorvex::relay::testing {
namespace {

TEST(RelayConnectionLimit, ConnectionsBeyondTheLimitAreTurnedAwayAndTheRelayRecovers) {
  RelaySettings settings;
  settings.maxConnections = 2;
  RelayFixture relay(settings);
  {
    SignalingClient first(relay.port());
    SignalingClient second(relay.port());
    // Both challenges must arrive first: they prove that the two sockets hold their places before
    // the HTTP request comes as the third connection.
    ASSERT_TRUE(first.nextOfType("hello_challenge"));
    ASSERT_TRUE(second.nextOfType("hello_challenge"));
    // Status 0 stands for no HTTP response at all. WebSocket and HTTP connections count against
    // the same limit.
    EXPECT_EQ(relay.get("/healthz").status, 0u) << "a third connection was served";
  }
  // The relay notices the closed sockets with some delay, so the request is repeated until a place
  // is free.
  EXPECT_TRUE(quorvex::testing::eventually([&] { return relay.get("/healthz").status == 200u; }))
      << "the relay did not take connections again after the others closed";
}

}  // namespace
}  // namespace quorvex::relay::testing
