/*
 * Runs the real relay and host programs against each other and judges the host daemon by its own
 * status output and by the relay's device list. The fixture starts a relay on a free loopback
 * port, adds an account and signs in twice. A test then links the host by passing a token on
 * standard input, starts the daemon in the background and polls until the expected state appears.
 * Separate host runs share one HOME, which is how a status or stop command finds the daemon. Relay
 * restarts and device removals are made from outside while the daemon keeps running.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "program_runner.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "tests/fixtures/loopback_port.hpp"

namespace quorvex::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kEmail = "demo@example.com";
constexpr const char* kPassword = "a long demo password";
// The status texts are compared whole with the host's statusText, so a change of wording in the
// host must be made here too.
constexpr const char* kOnlineText = "🟢 온라인 · 언제든 접속 가능 (비밀번호 잠금 보호됨)";
constexpr const char* kReconnectText = "🟠 네트워크 재연결 대기 중 (3초 후 자동 재시도)...";
constexpr const char* kSignInRefusedText = "⚪ 재로그인 필요 — 쿼벡스 앱에서 다시 로그인해 주세요";

// A relay process, a user's home for the host, and the host's command line.
class HostDaemonEndToEnd : public ::testing::Test {
 protected:
  // The relay must answer before the sign-ins. The account is added by a second run of the relay
  // program on the same database file, with the password given as one line on standard input.
  void SetUp() override {
    port = freeLoopbackPort();
    startRelay();
    const auto added = runProgram(QUORVEX_RELAY_EXE, {"account", "add", "--email", kEmail, "--db", database()}, {},
                                  std::string(kPassword) + "\n");
    ASSERT_EQ(added.exitCode, 0);
    const Json login = relay::testing::httpRequest(port, "POST", "/v1/remote/auth/reviewer-login",
                                                   Json{{"email", kEmail}, {"password", kPassword}}.dump(), "",
                                                   {{"Content-Type", "application/json"}})
                           .json();
    token = login.value("accessToken", "");
    accountId = login["account"].value("accountId", "");
    ASSERT_FALSE(token.empty());
    // The token handed to the host becomes the host's; the test looks on with a sign-in of its own.
    ownerToken = relay::testing::httpRequest(port, "POST", "/v1/remote/auth/reviewer-login",
                                             Json{{"email", kEmail}, {"password", kPassword}}.dump(), "",
                                             {{"Content-Type", "application/json"}})
                     .json()
                     .value("accessToken", "");
  }

  std::string database() const { return (dir / "relay.db").string(); }

  void startRelay() {
    // Reusing the port and database lets a restarted relay keep its accounts and devices at the
    // address the host knows. A test must kill the old relay first: make_unique starts the new
    // process before the assignment destroys the old object, and both would want the port.
    relayProcess = std::make_unique<BackgroundProgram>(
        QUORVEX_RELAY_EXE,
        std::vector<std::string>{"serve", "--listen", "127.0.0.1:" + std::to_string(port), "--db", database()},
        EnvironmentChanges{});
    ASSERT_TRUE(eventually(
        [&] {
          // Until the relay listens a request may throw; that counts as not ready yet, so the
          // polling goes on.
          try {
            return relay::testing::httpRequest(port, "GET", "/v1/apps/app-51-quorvex/bootstrap").status == 200;
          } catch (...) {
            return false;
          }
        }))
        << "relay did not start";
  }

  EnvironmentChanges hostEnvironment() const {
    // The empty DISPLAY removes the variable in the child rather than setting it to nothing; on
    // the offscreen platform Qt needs no X server.
    return {{"HOME", (dir / "home").string()},
            {"QUORVEX_RELAY_URL", "http://127.0.0.1:" + std::to_string(port)},
            {"DISPLAY", ""},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  ProgramRun host(const std::vector<std::string>& arguments, const std::string& input = "") const {
    return runProgram(QUORVEX_HOST_EXE, arguments, hostEnvironment(), input);
  }

  Json status() const { return Json::parse(host({"--status-json"}).out, nullptr, false); }

  // A failed request and a device missing from the list both read as offline, so waiting for false
  // proves something only while the relay answers.
  bool relayListsHostOnline(const std::string& deviceId) const {
    try {
      const Json hosts = relay::testing::httpRequest(port, "GET", "/v1/remote/devices", "", ownerToken).json();
      for (const auto& entry : hosts.value("hosts", Json::array())) {
        if (entry.value("deviceId", "") == deviceId) return entry.value("isOnline", false);
      }
    } catch (...) {
    }
    return false;
  }

  // Members are destroyed in reverse order, so the relay process is killed before the directory
  // object that holds its database path goes.
  TempDir dir;
  std::uint16_t port = 0;
  std::unique_ptr<BackgroundProgram> relayProcess;
  std::string token;
  std::string ownerToken;
  std::string accountId;
};

TEST_F(HostDaemonEndToEnd, SyncedHostStaysOnlineAcrossARelayRestartAndStops) {
  const Json payload = {{"accessToken", token}, {"accountId", accountId}, {"displayName", "데모"},
                        {"deviceName", "데모 호스트"}, {"pin", "482913"}};
  const ProgramRun synced = host({"--sync-auth-stdin"}, payload.dump());
  ASSERT_EQ(synced.exitCode, 0) << synced.out;
  const Json afterSync = Json::parse(synced.out);
  const std::string deviceId = afterSync.value("deviceId", "");
  ASSERT_FALSE(deviceId.empty()) << "the relay registered the host";
  EXPECT_EQ(afterSync["hasPin"], true);
  EXPECT_EQ(synced.out.find(token), std::string::npos) << "the token is never printed";

  BackgroundProgram daemon(QUORVEX_HOST_EXE, {"--daemon", "--no-permission-prompt"}, hostEnvironment());
  ASSERT_TRUE(eventually([&] { return status().value("statusText", "") == kOnlineText; }, 10s)) << status().dump();
  EXPECT_EQ(status()["daemonRunning"], true);
  EXPECT_EQ(status()["daemonPid"], daemon.pid());
  EXPECT_TRUE(eventually([&] { return relayListsHostOnline(deviceId); }));

  // A second daemon start never becomes a second agent.
  EXPECT_EQ(host({"--daemon"}).exitCode, 0);
  // The exit code of 0 alone would not show this; the reported pid must still be the first
  // daemon's.
  EXPECT_EQ(status()["daemonPid"], daemon.pid());

  relayProcess->kill();
  // Seeing the reconnect text first proves that the daemon noticed the loss. Without this wait,
  // the online text checked below could be a stale one from before the kill.
  EXPECT_TRUE(eventually([&] { return status().value("statusText", "") == kReconnectText; }));
  startRelay();
  EXPECT_TRUE(eventually([&] { return status().value("statusText", "") == kOnlineText; }))
      << "online again within a few seconds of the relay's return";
  EXPECT_TRUE(eventually([&] { return relayListsHostOnline(deviceId); }));

  const Json stopped = Json::parse(host({"--stop-daemon"}).out);
  EXPECT_EQ(stopped["daemonRunning"], false);
  EXPECT_TRUE(eventually([&] { return daemon.hasExited(); }));
  EXPECT_TRUE(eventually([&] { return !relayListsHostOnline(deviceId); }));
}

TEST_F(HostDaemonEndToEnd, AHostLinkedWithItsViewersTokenStaysSignedInOnItsOwn) {
  // The viewer registers itself with the sign-in and hands its own token to the host, as
  // "this computer as a host" does.
  relay::testing::TestDevice viewer = relay::testing::TestDevice::generate("viewer");
  const Json registered =
      relay::testing::httpRequest(port, "POST", "/v1/remote/devices/register",
                                  viewer.registrationBody(accountId, unixSecondsNow(), "Laptop").dump(), token)
          .json();
  viewer.deviceId = registered["device"].value("deviceId", "");
  viewer.accessToken = registered.value("deviceAccessToken", "");
  ASSERT_FALSE(viewer.accessToken.empty()) << registered.dump();
  // Unlike the first test, no displayName or deviceName is sent; the host has to link without
  // them.
  const Json payload = {{"accessToken", viewer.accessToken}, {"accountId", accountId}, {"pin", "482913"}};
  const ProgramRun synced = host({"--sync-auth-stdin"}, payload.dump());
  ASSERT_EQ(synced.exitCode, 0) << synced.out;
  const std::string deviceId = Json::parse(synced.out).value("deviceId", "");
  ASSERT_FALSE(deviceId.empty());

  BackgroundProgram daemon(QUORVEX_HOST_EXE, {"--daemon", "--no-permission-prompt"}, hostEnvironment());
  ASSERT_TRUE(eventually([&] { return status().value("statusText", "") == kOnlineText; }, 10s)) << status().dump();

  // The viewer goes, with its tokens; the host signs in again on a token of its own.
  ASSERT_EQ(relay::testing::httpRequest(port, "DELETE", "/v1/remote/devices/" + viewer.deviceId, "", viewer.accessToken)
                .status,
            200u);
  // The restart breaks the host's open connection, so it must sign in again after the viewer's
  // token is gone. Without it, the old connection could hide a lost sign-in.
  relayProcess->kill();
  startRelay();
  EXPECT_TRUE(eventually([&] { return relayListsHostOnline(deviceId); }, 10s))
      << "the host lost its sign-in with its viewer: " << status().dump();

  // Removing the host itself revokes it.
  ASSERT_EQ(relay::testing::httpRequest(port, "DELETE", "/v1/remote/devices/" + deviceId, "", ownerToken).status, 200u);
  // The daemon is expected to stay up after the refusal, so its status can still be read and it
  // still has to be stopped.
  EXPECT_TRUE(eventually([&] { return status().value("statusText", "") == kSignInRefusedText; }, 10s))
      << status().dump();
  EXPECT_EQ(host({"--stop-daemon"}).exitCode, 0);
}

// No account or PIN has been synced, so the daemon must stay running and say that it waits for
// them. Nothing stops it here; the BackgroundProgram destructor kills it.
TEST_F(HostDaemonEndToEnd, DaemonWithoutSetupWaitsQuietly) {
  BackgroundProgram daemon(QUORVEX_HOST_EXE, {"--daemon"}, hostEnvironment());
  EXPECT_TRUE(eventually([&] { return status().value("statusText", "") == "⚪ 계정 및 6자리 비밀번호 설정 대기 중"; }, 10s));
  EXPECT_EQ(status()["daemonRunning"], true);
}

}  // namespace
}  // namespace quorvex::testing
