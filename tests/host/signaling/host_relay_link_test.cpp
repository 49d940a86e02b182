/*
 * Runs a host's account linking end to end against a relay on loopback, over HTTP for linking and
 * over WebSocket for the online state. Each test starts from a store that holds the relay's
 * addresses but no account, then links it by pairing code, by a handed-over token or through the
 * browser page. Results are checked from two sides: what the store holds, and what the relay
 * answers to the viewer's or the host's token. Signals and completions arrive through the Qt event
 * loop, so the tests poll with waitUntil. The online loop is started only after linking has put a
 * token and a device id in the store.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "host/signaling/host_status_texts.hpp"
#include "host/signaling/remote_signaling_agent.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/relay_browser.hpp"
#include "tests/host/identity/store_fixture.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using relay::testing::RelayFixture;
using testing::waitUntil;

constexpr const char* kEmail = "hana@example.com";
constexpr const char* kPassword = "correct horse battery staple";

// A host agent and a real relay on loopback, with one account and a signed-in viewer.
class HostRelayLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accountId = relay.addAccount(kEmail, kPassword);
    viewerToken = relay.login(kEmail, kPassword);
    store = fixture.open();
    // The relay's port is known only once it runs, so both addresses are written to the store
    // before the agent is built on it.
    const std::string base = "http://127.0.0.1:" + std::to_string(relay.port());
    store->update([&](HostPersistedState& state) {
      state.serverHttpBase = base;
      state.serverWsUrl = "ws://127.0.0.1:" + std::to_string(relay.port()) + "/ws/remote";
    });
    SignalingTimings timings;
    timings.reconnectDelay = 200ms;
    timings.webSignInPollInterval = 50ms;
    // 100 polls at 50 ms come to about 5 s, which is below the 10 s that the browser test waits
    // for the completion.
    timings.webSignInMaxPolls = 100;
    agent = std::make_unique<RemoteSignalingAgent>(*store, timings);
    QObject::connect(agent.get(), &RemoteSignalingAgent::statusUpdated,
                     [this](const std::string& text) { statuses.push_back(text); });
    QObject::connect(agent.get(), &RemoteSignalingAgent::accountChanged, [this] { ++accountChanges; });
  }

  bool sawStatus(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }

  // Waits for a linking operation's completion.
  std::optional<Error> await(const std::function<void(HostAccountLinker::Completion)>& operation) {
    bool finished = false;
    std::optional<Error> result;
    operation([&](std::optional<Error> error) {
      result = std::move(error);
      finished = true;
    });
    // A timeout also returns nullopt, the same value as success, so this expectation is what turns
    // a completion that never came into a test failure.
    EXPECT_TRUE(waitUntil([&] { return finished; }, 10s)) << "linking never finished";
    return result;
  }

  std::string pairingCode() {
    const auto answer = relay.post("/v1/remote/pairing/create", nlohmann::json::object(), viewerToken);
    // An answer without a code gives an empty string, which linkByPairingCode rejects before it
    // tries to claim anything.
    return answer.json().value("pairingCode", "");
  }

  // The account's hosts as a signed-in viewer sees them.
  nlohmann::json listedHost() {
    const auto answer = relay.get("/v1/remote/devices", viewerToken).json();
    for (const auto& device : answer.value("hosts", nlohmann::json::array())) {
      // The two defaults differ on purpose of the comparison: a listed device without an id reads
      // as "" and a store without an id as "-", so two missing ids never count as a match.
      if (device.value("deviceId", "") == store->state().deviceId.value_or("-")) return device;
    }
    return nullptr;
  }

  void linkByPairingCode() {
    const std::string code = pairingCode();
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(await([&](auto done) { agent->accountLinker().claimPairingCode(code, "거실 데스크탑", done); }), std::nullopt);
  }

  RelayFixture relay;
  testing::StoreFixture fixture;
  std::unique_ptr<HostIdentityStore> store;
  // Declared after the store it refers to, so it is destroyed before it.
  std::unique_ptr<RemoteSignalingAgent> agent;
  std::string accountId;
  std::string viewerToken;
  std::vector<std::string> statuses;
  int accountChanges = 0;
};

TEST_F(HostRelayLinkTest, PairingCodeLinksAndRegistersWithTheHostsOwnKey) {
  linkByPairingCode();
  const HostPersistedState state = store->state();
  EXPECT_EQ(state.accountId, accountId);
  EXPECT_TRUE(state.accessToken.has_value());
  EXPECT_TRUE(state.deviceId.has_value());
  EXPECT_EQ(state.deviceName, "거실 데스크탑");
  // The signal is waited for separately because the completion of the claim does not prove that it
  // has been delivered.
  EXPECT_TRUE(waitUntil([&] { return accountChanges == 1; }));

  const auto host = listedHost();
  ASSERT_FALSE(host.is_null()) << "the relay lists the host for the account";
  EXPECT_EQ(host.value("deviceName", ""), "거실 데스크탑");
  EXPECT_EQ(host.value("publicKey", ""), store->publicKeyBase64().value());
  EXPECT_EQ(host.value("platform", ""), "linux") << "the host registers the platform it runs on, as the relay lists it";
  // The same request succeeds with the viewer's token in listedHost, so the 403 comes from the
  // rights of the host's token.
  EXPECT_EQ(relay.get("/v1/remote/devices", *state.accessToken).status, 403u)
      << "the host kept a token that can do what a viewer does";
}

TEST_F(HostRelayLinkTest, AHostGivenItsViewersTokenKeepsATokenOfItsOwn) {
  // What the viewer's "this computer as a host" hands over: the viewer's own token.
  relay::testing::TestDevice viewer = relay::testing::TestDevice::generate("viewer");
  relay.registerDevice(viewerToken, accountId, viewer, "Laptop");
  store->update([&](HostPersistedState& state) {
    state.accessToken = viewer.accessToken;
    state.accountId = accountId;
  });
  ASSERT_EQ(await([&](auto done) { agent->accountLinker().registerHostDevice(done); }), std::nullopt);
  // Read again after the registration, which is expected to have replaced the token put in above.
  const std::string hostToken = store->state().accessToken.value_or("");
  EXPECT_NE(hostToken, viewer.accessToken) << "the host still holds the viewer's token";
  EXPECT_EQ(relay.get("/v1/remote/devices", hostToken).status, 403u);

  // Removing the viewer leaves the host signed in on its own token.
  ASSERT_EQ(relay.del("/v1/remote/devices/" + viewer.deviceId, viewer.accessToken).status, 200u);
  agent->startOnlineLoop();
  EXPECT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }, 5s)) << "the host lost its sign-in";
}

TEST_F(HostRelayLinkTest, APairingCodeWorksOnce) {
  const std::string code = pairingCode();
  ASSERT_EQ(await([&](auto done) { agent->accountLinker().claimPairingCode(code, "Desk", done); }), std::nullopt);
  auto other = fixture.open();
  HostAccountLinker secondHost(*other, SignalingTimings{});
  const auto error = await([&](auto done) { secondHost.claimPairingCode(code, "Desk 2", done); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain, "Quorvex");
  EXPECT_EQ(error->code, 404);
  // Domain and code are pinned, but the text only has to be present, so its wording can change
  // without breaking this test.
  EXPECT_FALSE(error->description.empty());
}

TEST_F(HostRelayLinkTest, RegistrationWithoutAnAccountFailsBeforeAnyRequest) {
  const auto error = await([&](auto done) { agent->accountLinker().registerHostDevice(done); });
  ASSERT_TRUE(error.has_value());
  // Nothing has been linked, so the store has no account yet. The whole error is compared here,
  // text included.
  EXPECT_EQ(*error, (Error{"Quorvex", 401, "먼저 계정 연동이 필요합니다."}));
}

TEST_F(HostRelayLinkTest, BrowserSignInCompletesThroughTheRelayPage) {
  QUrl opened;
  // Catches the address instead of launching a browser, so that the test can play the user on that
  // page.
  agent->accountLinker().setBrowserOpener([&](const QUrl& url) { opened = url; });
  bool finished = false;
  std::optional<Error> result;
  // await would block until the completion, but the sign-in can complete only after the test has
  // submitted the page, so the flag and the result are kept by hand.
  agent->accountLinker().signInViaWebBridge("google", "Desk", [&](std::optional<Error> error) {
    result = error;
    finished = true;
  });
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] { return sawStatus("🌐 브라우저에서 GOOGLE 로그인 완료를 대기 중..."); }));
  // Dividing by 100 accepts any 2xx status: 200 and 204 both give 2.
  EXPECT_EQ(testing::completeRelaySignIn(relay.port(), opened.toString().toStdString(), kEmail, kPassword) / 100, 2u);
  ASSERT_TRUE(waitUntil([&] { return finished; }, 10s));
  ASSERT_EQ(result, std::nullopt);
  EXPECT_EQ(store->state().accountId, accountId);
  EXPECT_TRUE(store->state().deviceId.has_value());
  EXPECT_FALSE(listedHost().is_null());
}

TEST_F(HostRelayLinkTest, OnlineWhileConnectedAndRevokedWhenTheDeviceIsDeleted) {
  linkByPairingCode();
  agent->startOnlineLoop();
  ASSERT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }, 5s)) << "the relay accepted the signed auth";
  EXPECT_TRUE(waitUntil([&] { return listedHost().value("isOnline", false); }));

  // Copied before the deletion, because the refusal that follows clears the id from the store.
  const std::string deviceId = *store->state().deviceId;
  ASSERT_EQ(relay.del("/v1/remote/devices/" + deviceId, viewerToken).status / 100, 2u);
  ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusSignInRefused)); }, 5s));
  EXPECT_FALSE(store->state().accessToken.has_value());
  EXPECT_FALSE(store->state().deviceId.has_value());
  // Losing the device keeps the account id, unlike the account deletion in the next test, which
  // clears it as well.
  EXPECT_EQ(store->state().accountId, accountId);
}

TEST_F(HostRelayLinkTest, AccountDeletionReachesTheHost) {
  linkByPairingCode();
  agent->startOnlineLoop();
  ASSERT_TRUE(waitUntil([&] { return sawStatus(onlineStatusText(false)); }, 5s));
  ASSERT_EQ(relay.del("/v1/remote/account", viewerToken).status / 100, 2u);
  ASSERT_TRUE(waitUntil([&] { return sawStatus(std::string(kStatusAccountUnlinked)); }, 5s));
  const HostPersistedState state = store->state();
  // Each optional converts to whether it holds a value, so the expression is false only when all
  // three are empty.
  EXPECT_FALSE(state.accessToken || state.accountId || state.deviceId);
}

}  // namespace
}  // namespace quorvex::host
