/*
 * Runs two relay processes and checks that clients on different relays can work together:
 * presence, approvals, signaling and device removal handled by one relay have to show on the
 * other. SetUp() builds what the relays need before starting them: database, Redis, secret file
 * and account. The tests then register devices and open signaling sockets, switching between port
 * A and port B from step to step. Two of them kill relay A and watch from relay B how presence
 * lapses or the host comes back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/protocol/base64.hpp"
#include "common/protocol/secure_random.hpp"
#include "program_runner.hpp"
#include "tests/fixtures/loopback_port.hpp"
#include "tests/fixtures/postgres_cluster.hpp"
#include "tests/fixtures/redis_server.hpp"
#include "tests/fixtures/server_not_installed.hpp"
#include "tests/fixtures/tcp_failover_proxy.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using relay::testing::HttpAnswer;
using relay::testing::SignalingClient;
using relay::testing::TestDevice;
using relay::testing::httpRequest;

// Short, so that a dead relay's devices lapse within the test; long enough that a relay
// renewing late on a loaded machine is not taken for dead.
constexpr std::chrono::seconds kPresenceTtl{4};
constexpr const char* kEmail = "ada@example.com";
constexpr const char* kPassword = "correct horse";
// Compared as a whole with the status text that the host program reports, so the two must agree
// character for character.
constexpr const char* kOnlineText = "🟢 온라인 · 언제든 접속 가능 (비밀번호 잠금 보호됨)";
constexpr const char* kOfferSdp =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "a=fingerprint:sha-256 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";

// A message without the list counts as naming nobody, so the caller needs no separate check for
// it.
bool listsDevice(const Json& message, const std::string& deviceId) {
  for (const auto& id : message.value("onlineDeviceIds", Json::array())) {
    if (id == deviceId) return true;
  }
  return false;
}

// Waits for a "presence_update" that lists `deviceId`, skipping others.
bool heardOnline(SignalingClient& socket, const std::string& deviceId, std::chrono::milliseconds timeout) {
  // Each look takes one update off the socket and may itself wait 200 ms, so no rest is needed
  // between looks.
  return eventually(
      [&] {
        const auto update = socket.nextOfType("presence_update", 200ms);
        return update && listsDevice(*update, deviceId);
      },
      timeout, resting(0ms));
}

// Runs of a program or HTTP calls, looked at a few times a second.
const auto kBetweenLooks = resting(50ms);

// Two relay processes on two ports, sharing one PostgreSQL database, one Redis and one
// secret: the way an operator runs several relays behind one address.
class RelayGroupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cluster = sharedPostgresCluster();
    // A server that is not installed skips the test; any other start failure fails it at the
    // ASSERT that follows. The same holds for Redis below.
    if (!cluster && serverNotInstalled(cluster.error())) GTEST_SKIP() << cluster.error().description;
    ASSERT_TRUE(cluster) << cluster.error().description;
    // The cluster is shared but the database is this test's own. The later checks that exactly one
    // host is listed depend on that.
    auto database = cluster.value()->createDatabase();
    ASSERT_TRUE(database) << database.error().description;
    databaseUrl = database.value();
    auto started = RedisServer::start();
    if (!started && serverNotInstalled(started.error())) GTEST_SKIP() << started.error().description;
    ASSERT_TRUE(started) << started.error().description;
    bus = std::move(started).value();
    secretFile = dir / "relay-secret";
    // The temporary stream is destroyed at the end of this statement, so the secret is flushed and
    // closed before a relay opens the file. 32 random bytes make 44 base64 characters.
    std::ofstream(secretFile) << encodeBase64(secureRandomBytes(32)) << "\n";

    // The account is added straight to the database before any relay runs. The password goes in on
    // standard input, ended by a newline, and so stays off the command line.
    const auto added = runProgram(QUORVEX_RELAY_EXE, {"account", "add", "--email", kEmail, "--db", databaseUrl}, {},
                                  std::string(kPassword) + "\n");
    ASSERT_EQ(added.exitCode, 0) << added.out;
    // The id is the text before the first tab: an output of "id1", a tab and more gives "id1".
    // Without a tab, find() returns npos and the whole output is taken.
    accountId = added.out.substr(0, added.out.find('\t'));
    portA = freeLoopbackPort();
    portB = freeLoopbackPort();
    relayA = startRelay(portA);
    relayB = startRelay(portB);
  }

  // Returns once the relay answers its health check, so callers can connect at once. Both relays
  // get the same database, bus and secret file, and differ only in their port.
  std::unique_ptr<BackgroundProgram> startRelay(std::uint16_t port) {
    auto relay = std::make_unique<BackgroundProgram>(
        QUORVEX_RELAY_EXE,
        std::vector<std::string>{"serve", "--listen", "127.0.0.1:" + std::to_string(port), "--db", databaseUrl,
                                 "--bus", bus->url(), "--secret-file", secretFile.string(), "--presence-ttl",
                                 std::to_string(kPresenceTtl.count())},
        EnvironmentChanges{});
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns one.
    EXPECT_TRUE(eventually([&] { return httpRequest(port, "GET", "/healthz").status == 200u; }, 15s, kBetweenLooks))
        << "the relay on port " << port << " did not start";
    return relay;
  }

  std::string login(std::uint16_t port) {
    return httpRequest(port, "POST", "/v1/remote/auth/reviewer-login",
                       Json{{"email", kEmail}, {"password", kPassword}}.dump())
        .json()
        .value("accessToken", "");
  }

  // Sends the device's registration and stores the id and device token from the answer. Socket
  // authentication and the later requests use both, so this comes before either.
  void registerDevice(std::uint16_t port, const std::string& token, TestDevice& device) {
    const Json answer = httpRequest(port, "POST", "/v1/remote/devices/register",
                                    device.registrationBody(accountId, unixSecondsNow(), device.role).dump(), token)
                            .json();
    device.deviceId = answer["device"].value("deviceId", "");
    device.accessToken = answer.value("deviceAccessToken", "");
    ASSERT_FALSE(device.accessToken.empty()) << answer.dump();
  }

  // A viewer, a host and a second viewer (the phone) of the account, registered across both relays.
  void registerDevices() {
    // The order matters: the host is registered with the viewer's own token, which exists only
    // after the viewer's registration. The sign-in on A is used on B, so this already depends on
    // what the relays share.
    registerDevice(portB, login(portA), viewer);
    registerDevice(portA, viewer.accessToken, host);
    registerDevice(portB, login(portB), phone);  // a second sign-in: a viewer's token adds no viewer
  }

  // The viewer asks on one relay and the phone approves by short code on the other. The return
  // value is the request, not the grant: pass it to statusOf() to read the grant token.
  Json approvedGrant(std::uint16_t requestPort, std::uint16_t approvePort) {
    const Json request = httpRequest(requestPort, "POST", "/v1/remote/2fa/create",
                                     Json{{"viewerDeviceId", viewer.deviceId}, {"hostDeviceId", host.deviceId}}.dump(),
                                     viewer.accessToken)
                             .json();
    EXPECT_EQ(httpRequest(approvePort, "POST", "/v1/remote/2fa/approve",
                          Json{{"shortCode", request["shortCode"]}}.dump(), phone.accessToken)
                  .status,
              200u);
    return request;
  }

  Json statusOf(std::uint16_t port, const Json& request) {
    return httpRequest(port, "GET", "/v1/remote/2fa/status?requestId=" + request["requestId"].get<std::string>(), "",
                       viewer.accessToken)
        .json();
  }

  // The signature is a fixed string, not made with the viewer's key. These tests expect such an
  // offer to be delivered, so they cover routing and the spending of grants, not the peers' check
  // of signatures.
  static Json offer(const std::string& hostId, const Json& grant, const std::string& sessionId) {
    return Json{{"type", "rtc_offer"},
                {"targetHostId", hostId},
                {"grantToken", grant["grantToken"]},
                {"sessionId", sessionId},
                {"dtlsSignature", "c2lnbmF0dXJl"},
                {"sdp", {{"type", "offer"}, {"sdp", kOfferSdp}}}};
  }

  // Declaration order is also teardown order in reverse: the relays are killed first, then Redis
  // stops, and the directory with the secret file goes last.
  TempDir dir;
  std::string databaseUrl;
  std::unique_ptr<RedisServer> bus;
  std::filesystem::path secretFile;
  std::string accountId;
  std::uint16_t portA = 0;
  std::uint16_t portB = 0;
  std::unique_ptr<BackgroundProgram> relayA;
  std::unique_ptr<BackgroundProgram> relayB;
  // Ids and tokens are filled in by registerDevice().
  TestDevice viewer = TestDevice::generate("viewer");
  TestDevice host = TestDevice::generate("host");
  TestDevice phone = TestDevice::generate("viewer");
};

TEST_F(RelayGroupEndToEnd, AHostOnOneRelayAndAViewerOnTheOtherBehaveAsOnOneRelay) {
  registerDevices();
  // The viewer and the phone connect before the host. The answer to the host's own sign-in must
  // therefore already list the viewer, while the viewer has to learn of the host from a later
  // update.
  SignalingClient viewerSocket(portB);
  ASSERT_TRUE(viewerSocket.authenticate(viewer));
  SignalingClient phoneSocket(portA);
  ASSERT_TRUE(phoneSocket.authenticate(phone));
  SignalingClient hostSocket(portA);
  const auto hostIn = hostSocket.authenticate(host);
  ASSERT_TRUE(hostIn);
  EXPECT_TRUE(listsDevice(*hostIn, viewer.deviceId)) << "relay A does not know the viewer on relay B: " << hostIn->dump();

  // Presence crosses relays, in messages and in the host list.
  EXPECT_TRUE(heardOnline(viewerSocket, host.deviceId, 5s)) << "the viewer on B did not hear of the host on A";
  const Json hosts = httpRequest(portB, "GET", "/v1/remote/devices", "", viewer.accessToken).json()["hosts"];
  // The phone is registered as a viewer, so only one device of the account may appear among the
  // hosts.
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0]["isOnline"], true) << "relay B lists the host on A as offline";

  // Asked on B, prompted and approved on A, delivered on B exactly once, readable on B.
  const Json request = httpRequest(portB, "POST", "/v1/remote/2fa/create",
                                   Json{{"viewerDeviceId", viewer.deviceId}, {"hostDeviceId", host.deviceId}}.dump(),
                                   viewer.accessToken)
                           .json();
  const auto prompt = phoneSocket.nextOfType("2fa_prompt", 5s);
  ASSERT_TRUE(prompt) << "the phone on A was not asked";
  EXPECT_EQ((*prompt)["requestId"], request["requestId"]);
  ASSERT_EQ(httpRequest(portA, "POST", "/v1/remote/2fa/approve", Json{{"shortCode", request["shortCode"]}}.dump(),
                        phone.accessToken)
                .status,
            200u);
  const auto approved = viewerSocket.nextOfType("2fa_approved", 5s);
  ASSERT_TRUE(approved) << "the approval made on A did not reach the viewer on B";
  // The first approval is already taken off the socket, so a second message within the wait would
  // be a duplicate, as when a relay delivers both directly and over the bus.
  EXPECT_FALSE(viewerSocket.nextOfType("2fa_approved", 500ms)) << "the approval arrived twice";
  const Json polled = statusOf(portB, request);
  EXPECT_EQ(polled["status"], "APPROVED") << polled.dump();
  // A viewer may learn of the approval from the pushed message or by polling; both must hand out
  // the same token.
  EXPECT_EQ(polled["grantToken"], (*approved)["grantToken"]);

  // The session: offer on B to the host on A, answer, candidates both ways, hang-up.
  const std::string sessionId = (*approved)["grantId"];
  viewerSocket.send(offer(host.deviceId, *approved, sessionId));
  const auto delivered = hostSocket.nextOfType("rtc_offer", 5s);
  ASSERT_TRUE(delivered) << "the offer did not cross to relay A";
  EXPECT_EQ((*delivered)["fromViewer"]["deviceId"], viewer.deviceId);
  EXPECT_EQ((*delivered)["grantId"], sessionId);
  hostSocket.send(Json{{"type", "rtc_answer"},
                       {"targetViewerId", viewer.deviceId},
                       {"sessionId", sessionId},
                       {"dtlsSignature", "YW5zd2Vy"},
                       {"sdp", {{"type", "answer"}, {"sdp", "v=0\r\n"}}}});
  const auto answer = viewerSocket.nextOfType("rtc_answer", 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["fromHostId"], host.deviceId);
  // The same candidate goes both ways; only the sender id in the delivered message tells the two
  // directions apart.
  const Json candidate{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
  viewerSocket.send(Json{{"type", "rtc_ice"}, {"targetDeviceId", host.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  hostSocket.send(Json{{"type", "rtc_ice"}, {"targetDeviceId", viewer.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  const auto iceAtHost = hostSocket.nextOfType("rtc_ice", 5s);
  const auto iceAtViewer = viewerSocket.nextOfType("rtc_ice", 5s);
  ASSERT_TRUE(iceAtHost && iceAtViewer);
  EXPECT_EQ((*iceAtHost)["fromDeviceId"], viewer.deviceId);
  EXPECT_EQ((*iceAtViewer)["fromDeviceId"], host.deviceId);
  viewerSocket.send(Json{{"type", "rtc_hangup"}, {"targetDeviceId", host.deviceId}, {"sessionId", sessionId}, {"reason", "user_exit"}});
  const auto hangup = hostSocket.nextOfType("rtc_hangup", 5s);
  ASSERT_TRUE(hangup);
  EXPECT_EQ((*hangup)["fromDeviceId"], viewer.deviceId);
  // The host has already received the hang-up, so relay A has handled the end of the session
  // before this late candidate is sent. Sent any earlier, it could cross legitimately.
  hostSocket.send(Json{{"type", "rtc_ice"}, {"targetDeviceId", viewer.deviceId}, {"sessionId", sessionId}, {"candidate", candidate}});
  EXPECT_FALSE(viewerSocket.nextOfType("rtc_ice", 500ms)) << "a candidate crossed after the hang-up";

  // Removing the host on B closes its socket on A.
  ASSERT_EQ(httpRequest(portB, "DELETE", "/v1/remote/devices/" + host.deviceId, "", viewer.accessToken).status, 200u);
  EXPECT_EQ(hostSocket.closeCode(5s), 4003);
}

TEST_F(RelayGroupEndToEnd, TwoRelaysRacingToSpendOneGrantLetExactlyOneWin) {
  registerDevices();
  SignalingClient hostSocket(portA);
  ASSERT_TRUE(hostSocket.authenticate(host));
  SignalingClient viewerOnA(portA);
  ASSERT_TRUE(viewerOnA.authenticate(viewer));
  // The same viewer device is connected to both relays at once, so either relay could accept its
  // offer.
  SignalingClient viewerOnB(portB);
  ASSERT_TRUE(viewerOnB.authenticate(viewer));
  // Asked on B, approved on A and read back on B, so the grant is known to both relays before the
  // race begins.
  const Json grant = statusOf(portB, approvedGrant(portB, portA));
  ASSERT_EQ(grant["status"], "APPROVED") << grant.dump();

  // Two threads make the offers arrive as close together as possible. Each uses its own socket,
  // and both are joined before the sockets and the grant they refer to go away. The session ids
  // differ, so neither offer can pass for a repeat of the other.
  std::thread first([&] { viewerOnA.send(offer(host.deviceId, grant, "sess_a")); });
  std::thread second([&] { viewerOnB.send(offer(host.deviceId, grant, "sess_b")); });
  first.join();
  second.join();
  ASSERT_TRUE(hostSocket.nextOfType("rtc_offer", 5s)) << "neither relay delivered the offer";
  // The winning offer was consumed by the line above; another one within a second would mean that
  // the grant was spent twice.
  EXPECT_FALSE(hostSocket.nextOfType("rtc_offer", 1s)) << "one grant opened two sessions";
  const bool refusedOnA = viewerOnA.nextOfType("error", 2s).has_value();
  const bool refusedOnB = viewerOnB.nextOfType("error", 2s).has_value();
  // Comparing two booleans for inequality is an exclusive or: refused on A only or on B only
  // passes, while two refusals or none fail.
  EXPECT_NE(refusedOnA, refusedOnB) << "exactly one relay should refuse the spent grant";
}

TEST_F(RelayGroupEndToEnd, ADeadRelaysDevicesGoOfflineWhenTheirPresenceLapses) {
  registerDevices();
  SignalingClient viewerSocket(portB);
  ASSERT_TRUE(viewerSocket.authenticate(viewer));
  SignalingClient hostSocket(portA);
  ASSERT_TRUE(hostSocket.authenticate(host));
  // The viewer must have seen the host online first; otherwise an update without the host could
  // date from before it connected.
  ASSERT_TRUE(heardOnline(viewerSocket, host.deviceId, 5s)) << "the viewer on B did not hear of the host on A";

  // Killed outright: relay A says goodbye to nobody, so only the lapse can tell.
  relayA->kill();
  // Only an update that leaves the host out counts, so silence is a failure. The limit is 4 s for
  // the lapse plus 15 s for relay B to notice and report it, 19 s in all.
  const bool heardOffline = eventually(
      [&] {
        const auto update = viewerSocket.nextOfType("presence_update", 1s);
        return update && !listsDevice(*update, host.deviceId);
      },
      kPresenceTtl + 15s, resting(0ms));
  EXPECT_TRUE(heardOffline) << "the viewer on B was not told that the host on the dead relay went offline";
  // The list served over HTTP has to agree with what the socket was told.
  const Json hosts = httpRequest(portB, "GET", "/v1/remote/devices", "", viewer.accessToken).json()["hosts"];
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0]["isOnline"], false) << "relay B still lists the host of the dead relay as online";
}

TEST_F(RelayGroupEndToEnd, WhenARelayDiesItsHostReconnectsToTheOtherAndIsSeenOnline) {
  // Only the viewer is registered here; the host program registers itself during the sync run
  // below.
  registerDevice(portB, login(portA), viewer);
  // The host reaches the relays through one address, as behind a load balancer.
  TcpFailoverProxy balancer({portA, portB});
  // The sync run, the status calls and the daemon share this environment, so what the sync run
  // stores under this home is there for the daemon. The offscreen platform lets Qt start without a
  // display.
  const EnvironmentChanges hostEnvironment{{"HOME", (dir / "home").string()},
                                           {"QUORVEX_RELAY_URL", "http://127.0.0.1:" + std::to_string(balancer.port())},
                                           {"DISPLAY", ""},
                                           {"QT_QPA_PLATFORM", "offscreen"}};
  const auto hostCommand = [&](const std::vector<std::string>& arguments, const std::string& input = "") {
    return runProgram(QUORVEX_HOST_EXE, arguments, hostEnvironment, input);
  };
  const Json payload = {{"accessToken", viewer.accessToken}, {"accountId", accountId}, {"pin", "482913"}};
  const ProgramRun synced = hostCommand({"--sync-auth-stdin"}, payload.dump());
  ASSERT_EQ(synced.exitCode, 0) << synced.out;
  const std::string hostId = Json::parse(synced.out).value("deviceId", "");
  ASSERT_FALSE(hostId.empty());
  const auto statusText = [&] { return Json::parse(hostCommand({"--status-json"}).out, nullptr, false).value("statusText", ""); };

  // Connected before the daemon starts, so the update that announces the host cannot be missed.
  SignalingClient viewerSocket(portB);
  ASSERT_TRUE(viewerSocket.authenticate(viewer));
  BackgroundProgram daemon(QUORVEX_HOST_EXE, {"--daemon", "--no-permission-prompt"}, hostEnvironment);
  // Two separate views must agree before the kill: the host's own status text, and the presence
  // that relay B passes to the viewer.
  ASSERT_TRUE(eventually([&] { return statusText() == kOnlineText; }, 15s, kBetweenLooks)) << statusText();
  ASSERT_TRUE(heardOnline(viewerSocket, hostId, 5s)) << "the viewer on B did not see the host come online on A";
  // Empties the socket until 200 ms pass without a message. An update left over from before the
  // kill could otherwise be taken for the host's return.
  while (viewerSocket.next(200ms)) {
  }

  relayA->kill();
  EXPECT_TRUE(heardOnline(viewerSocket, hostId, 20s)) << "the viewer did not see the host again after relay A died";
  EXPECT_TRUE(eventually([&] { return statusText() == kOnlineText; }, 10s, kBetweenLooks)) << statusText();
  const Json hosts = httpRequest(portB, "GET", "/v1/remote/devices", "", viewer.accessToken).json()["hosts"];
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0]["isOnline"], true);
  // Stopping through the program's own command also shows that the daemon still responds after the
  // switch of relay.
  EXPECT_EQ(hostCommand({"--stop-daemon"}).exitCode, 0);
}

}  // namespace
}  // namespace quorvex::testing
