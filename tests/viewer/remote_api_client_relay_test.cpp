// The viewer's service client against a real QuorvexRelay on loopback. The test plays
// the user's browser on the relay's pages and the host with the relay's own test client.
#include <QUrlQuery>
#include <algorithm>

#include "common/protocol/atomic_file.hpp"

#include "common/protocol/messages/signaling_messages.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "tests/viewer/viewer_test_support.hpp"

namespace quorvex::viewer {
namespace {

using namespace quorvex::viewer::testing;
using quorvex::relay::RelaySettings;
using quorvex::relay::testing::httpRequest;
using quorvex::relay::testing::RelayFixture;
using quorvex::relay::testing::SignalingClient;
using quorvex::relay::testing::TestDevice;
using quorvex::testing::waitUntil;
using quorvex::testing::runEventsFor;

// SetUp creates the account with these, and sign-ins and relay pages use them again. The space in
// the password makes the form posts depend on correct encoding.
constexpr const char* kEmail = "viewer@example.com";
constexpr const char* kPassword = "correct horse";

// Values are percent-encoded before QUrlQuery sees them, because it leaves a plus sign as it is
// and a form reader would take that for a space. "correct horse" becomes correct%20horse. Names
// are passed as they are, so they must need no encoding.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  QUrlQuery query;
  for (const auto& [name, value] : fields) {
    query.addQueryItem(QString::fromStdString(name),
                       QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value))));
  }
  return query.query(QUrl::FullyEncoded).toStdString();
}

// The user's browser on one of the relay's pages: loads the form, then submits it with
// the form's own hidden fields, the CSRF cookie and what the user typed.
unsigned submitRelayForm(std::uint16_t port, const std::string& pageTarget, const std::string& formPath,
                         std::vector<std::pair<std::string, std::string>> typed) {
  // The page is loaded before the post because the cookie and the hidden fields come from this
  // response. A bad status is recorded but does not stop the helper, which still posts and returns
  // that answer's status.
  const auto page = httpRequest(port, "GET", pageTarget);
  EXPECT_EQ(page.status, 200u) << page.body;
  const std::string cookie = page.headers.count("set-cookie") ? page.headers.at("set-cookie") : "";
  for (const char* hiddenName : {"challenge", "provider", "csrf"}) {
    const std::string marker = std::string("name=\"") + hiddenName + "\" value=\"";
    // A page need not have all three fields, so a missing one is skipped. The search needs name
    // and value side by side in this order: for name="csrf" value="ab12", begin points at the a
    // and the next quote ends the value after four characters.
    const auto at = page.body.find(marker);
    if (at == std::string::npos) continue;
    const auto begin = at + marker.size();
    typed.emplace_back(hiddenName, page.body.substr(begin, page.body.find('"', begin) - begin));
  }
  // A Cookie header takes just the name and value, so the attributes after the first semicolon are
  // cut: "c=1; Path=/" is sent as "c=1". Without a semicolon, find gives npos and the whole text
  // is kept.
  const auto answer = httpRequest(port, "POST", formPath, formEncode(typed), "",
                                  {{"Content-Type", "application/x-www-form-urlencoded"},
                                   {"Cookie", cookie.substr(0, cookie.find(';'))}});
  return answer.status;
}

// Each test gets its own relay with one account, so throttle counts, devices and sessions do not
// leak between tests. Viewers are locals of the test body and are therefore destroyed before the
// relay member.
class ViewerAgainstRelay : public ::testing::Test {
 protected:
  // The relay is built here and not in a constructor because relaySettings() is virtual: during
  // the base constructor a derived fixture's override would not be called yet.
  void SetUp() override {
    relay = std::make_unique<RelayFixture>(relaySettings());
    accountId = relay->addAccount(kEmail, kPassword);
  }

  // Derived fixtures override this to tighten one throttle; the other tests run with the relay's
  // defaults.
  virtual RelaySettings relaySettings() const { return {}; }

  // The installation takes the relay's address now, so the relay must be running at this point.
  // Tests obtain a client from it through restart(), including the first one.
  std::unique_ptr<ViewerInstallation> newViewer() {
    return std::make_unique<ViewerInstallation>(ServiceEndpoints::forRelay(QString::fromStdString(relay->publicUrl())));
  }

  // An ASSERT in a helper leaves just the helper. If the sign-in fails, the failure is recorded
  // and the calling test still runs on.
  void signIn(RemoteApiClient& client, const QString& deviceName = "Laptop") {
    auto signedIn = await<Done>([&](auto done) { client.signInWithReviewerDemo(kEmail, kPassword, deviceName, done); });
    ASSERT_TRUE(signedIn.ok()) << describe(signedIn.error());
  }

  // A host of the same account, registered the way the host agent does it.
  TestDevice registerHost() {
    TestDevice host = TestDevice::generate("host");
    // Registration uses a login of its own and opens no socket, so the host belongs to the account
    // but is offline until a test authenticates a SignalingClient for it.
    relay->registerDevice(relay->login(kEmail, kPassword), accountId, host, "Office PC");
    return host;
  }

  // A test may reset this to stop the relay. After that, newViewer() and registerHost() must not
  // be called, since both dereference it.
  std::unique_ptr<RelayFixture> relay;
  std::string accountId;
};

TEST_F(ViewerAgainstRelay, ReviewerSignInRegistersTheViewerAndTheSessionSurvivesARestart) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  EXPECT_FALSE(client.isAuthenticated());
  ASSERT_TRUE(viewer->bootstrap.has_value()) << "the relay serves the bootstrap document";

  // The device name is blank on purpose: a name of spaces must not make the sign-in fail.
  signIn(client, "   ");
  EXPECT_TRUE(client.isAuthenticated());
  EXPECT_EQ(client.accountId(), accountId);
  EXPECT_TRUE(client.displayName().has_value());
  ASSERT_TRUE(waitUntil([&] { return client.signalingPinging(); })) << "the socket should be authenticated and pinging";
  const auto deviceId = client.viewerDeviceId();
  // The fingerprint is kept for two later comparisons, after the restart and after the logout,
  // because the identity belongs to the installation and not to the session.
  const std::string fingerprint = client.cryptoIdentity()->fingerprintHex();

  // No sign-in follows this restart, so the session, the device id and the key can come from
  // storage alone. The test uses the new reference from here on.
  RemoteApiClient& restarted = viewer->restart();
  EXPECT_TRUE(restarted.isAuthenticated());
  EXPECT_EQ(restarted.viewerDeviceId(), deviceId);
  EXPECT_EQ(restarted.cryptoIdentity()->fingerprintHex(), fingerprint);
  ASSERT_TRUE(waitUntil([&] { return restarted.signalingPinging(); })) << "the stored session must authenticate again";
  // The preferences are read straight from disk as text, so a token stored under any key would be
  // found.
  const std::string preferences = textOf(*readWholeFile(SettingsPreferenceStore::defaultFile(viewer->configDirectory())));
  EXPECT_EQ(preferences.find(*restarted.accessToken()), std::string::npos) << "the token belongs in the sealed file only";

  restarted.logout();
  EXPECT_FALSE(restarted.isAuthenticated());
  EXPECT_FALSE(restarted.signalingConnected());
  // Another restart separates what logout cleared in memory from what it removed from storage.
  RemoteApiClient& afterLogout = viewer->restart();
  EXPECT_FALSE(afterLogout.isAuthenticated());
  EXPECT_FALSE(afterLogout.accessToken().has_value()) << "logout removes the stored token";
  EXPECT_EQ(afterLogout.cryptoIdentity()->fingerprintHex(), fingerprint) << "logout keeps the device identity";
}

TEST_F(ViewerAgainstRelay, BrowserSignInCompletesThroughTheRelaysPage) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  // This stays empty until the callback runs, which lets the test tell a sign-in still waiting
  // from one that has failed.
  std::optional<ApiResult<Done>> outcome;
  client.signInWithKakao("Laptop", [&](ApiResult<Done> result) { outcome.emplace(std::move(result)); });
  ASSERT_TRUE(waitUntil([&] { return !viewer->openedUrls.empty(); })) << "the sign-in page was never opened";
  const QUrl launch = viewer->openedUrls.front();
  EXPECT_EQ(QUrlQuery(launch).queryItemValue("provider"), "kakao");
  EXPECT_EQ(QUrlQuery(launch).queryItemValue("challenge").size(), 43) << "only the challenge reaches the browser";
  EXPECT_FALSE(outcome.has_value()) << "the sign-in waits for the browser";

  // httpRequest takes the port separately, so just the path and query of the opened address are
  // passed. They stay fully encoded because they go into the request line as they are.
  const std::string target = launch.path(QUrl::FullyEncoded).toStdString() + "?" + launch.query(QUrl::FullyEncoded).toStdString();
  EXPECT_EQ(submitRelayForm(relay->port(), target, "/auth/signin",
                            {{"email", kEmail}, {"password", kPassword}, {"confirm", "yes"}}), 200u);
  // The accepted form does not itself tell the client anything. The client learns of it from its
  // next poll, so the result has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->ok()) << describe(outcome->error());
  EXPECT_TRUE(client.isAuthenticated());
  EXPECT_EQ(client.accountId(), accountId);
}

TEST_F(ViewerAgainstRelay, BrowserSignInEndsWithTheMessageOfItsFailure) {
  struct Case {
    const char* name;
    bool browserWorks;
    bool cancel;
    std::chrono::milliseconds deadline;
    const char* expected;
  };
  // The cancel case has a deadline of 15 s so that a timeout cannot end it first, while the two
  // timeout cases use 300 ms to stay quick. A browser that fails to open therefore ends with the
  // timeout text, not with an error of its own.
  const std::vector<Case> cases = {
      // The address is offered instead and the sign-in waits for it like any other.
      {"browser cannot open", false, false, 300ms, texts::kWebSignInTimedOut},
      {"user cancels", true, true, 15s, texts::kWebSignInCancelled},
      {"nobody signs in", true, false, 300ms, texts::kWebSignInTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto viewer = newViewer();
    std::optional<ApiResult<Done>> outcome;
    RemoteApiTimings timings = fastTimings();
    timings.webSignInDeadline = c.deadline;
    RemoteApiEnvironment environment;
    bool opened = false;
    // No real browser is started. The return value plays the system's answer, and the flag tells
    // the cancel case that the sign-in has got this far.
    environment.openUrl = [&](const QUrl&) {
      opened = true;
      return c.browserWorks;
    };
    environment.operatingSystemVersion = "test";
    // The client is built directly and not through restart(), because each case needs its own
    // deadline and openUrl. The installation supplies just the vault.
    RemoteApiClient timed(ServiceEndpoints::forRelay(QString::fromStdString(relay->publicUrl())), viewer->openVault(),
                          environment, timings);
    bool initialised = false;
    timed.init([&](auto) { initialised = true; });
    // init() reports through a callback, so the sign-in must wait until it has finished.
    ASSERT_TRUE(waitUntil([&] { return initialised; }));
    std::vector<std::pair<QUrl, bool>> offered;
    // The connection is made before the sign-in starts, so an address announced during the call
    // itself is not missed.
    QObject::connect(&timed, &RemoteApiClient::webSignInAddress,
                     [&](const QUrl& url, bool browserOpened) { offered.emplace_back(url, browserOpened); });
    timed.loginViaWebBridge("google", "Laptop", [&](ApiResult<Done> result) { outcome.emplace(std::move(result)); });
    if (c.cancel) {
      ASSERT_TRUE(waitUntil([&] { return opened; })) << "the cancel comes while the sign-in polls";
      timed.cancelPendingWebBridge();
    }
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_NE(outcome->apiException(), nullptr);
    EXPECT_EQ(outcome->apiException()->message, QString::fromUtf8(c.expected));
    EXPECT_FALSE(timed.isAuthenticated());
    // The address is offered exactly once whether or not the browser opened; the flag beside it
    // tells the two apart.
    ASSERT_EQ(offered.size(), 1u) << "the sign-in page's address is offered to open by hand";
    EXPECT_EQ(QUrlQuery(offered.front().first).queryItemValue("provider"), "google");
    EXPECT_EQ(offered.front().second, c.browserWorks);
  }
}

TEST_F(ViewerAgainstRelay, HostListFollowsTheHostsSocket) {
  const TestDevice host = registerHost();
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client);
  // The host was registered before the sign-in and is checked without waiting, so a finished
  // sign-in must already have loaded the device list.
  ASSERT_EQ(client.hosts().size(), 1u);
  // This refers into the client's own list, which a refresh may replace. It is used for the checks
  // right below, and the later waits read hosts() afresh.
  const RemoteHostDevice& listed = client.hosts().front();
  EXPECT_EQ(listed.deviceId, host.deviceId);
  EXPECT_EQ(listed.deviceName, "Office PC");
  EXPECT_EQ(listed.publicKey, host.publicKey);
  EXPECT_EQ(listed.keyFingerprint, host.fingerprint);
  EXPECT_FALSE(listed.isOnline);
  // The viewer's socket must be up before the host connects, or the presence message could be sent
  // while this viewer is not listening.
  ASSERT_TRUE(waitUntil([&] { return client.signalingPinging(); }));

  // The socket is held by pointer so that reset() can drop the connection in the middle of the
  // test.
  auto hostSocket = std::make_unique<SignalingClient>(relay->port());
  ASSERT_TRUE(hostSocket->authenticate(relay->login(kEmail, kPassword), host).has_value());
  // The list is checked for being empty before front(), which would be undefined on an empty list
  // if a refresh left it so.
  EXPECT_TRUE(waitUntil([&] { return !client.hosts().empty() && client.hosts().front().isOnline; }))
      << "presence_update should have refreshed the host as online";
  hostSocket.reset();
  EXPECT_TRUE(waitUntil([&] { return !client.hosts().empty() && !client.hosts().front().isOnline; }))
      << "the host's socket is gone, so it must be listed offline";

  auto removed = await<Done>([&](auto done) { client.deleteDevice(host.deviceId, done); });
  ASSERT_TRUE(removed.ok()) << describe(removed.error());
  // There is no wait here: by the time deleteDevice reports success, the local list must already
  // be without the device.
  EXPECT_TRUE(client.hosts().empty());
}

TEST_F(ViewerAgainstRelay, ADeviceAddedElsewhereIsAnnouncedAndListedWithItsRole) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client);
  // The announcement comes over the socket, so the other device may be registered only once this
  // viewer is connected.
  ASSERT_TRUE(waitUntil([&] { return client.signalingPinging(); }));
  std::vector<std::pair<QString, QString>> announced;
  QObject::connect(&client, &RemoteApiClient::deviceAdded,
                   [&](const QString& name, const QString& role) { announced.emplace_back(name, role); });

  TestDevice stranger = TestDevice::generate("viewer");
  relay->registerDevice(relay->login(kEmail, kPassword), accountId, stranger, "Unknown tablet");
  ASSERT_TRUE(waitUntil([&] { return !announced.empty(); })) << "the new device was not announced";
  EXPECT_EQ(announced.front(), std::make_pair(QString("Unknown tablet"), QString("viewer")));
  // The lambda fetches the list on each call, because an iterator kept from before a refresh could
  // dangle. Callers compare the result with end() of the same list.
  const auto listedStranger = [&] {
    const auto& devices = client.accountDevices();
    return std::find_if(devices.begin(), devices.end(),
                        [&](const AccountDevice& device) { return device.deviceId == stranger.deviceId; });
  };
  ASSERT_TRUE(waitUntil([&] { return listedStranger() != client.accountDevices().end(); }))
      << "the device list does not show the new viewer";
  EXPECT_EQ(listedStranger()->role, "viewer");
  EXPECT_TRUE(client.hosts().empty()) << "a viewer was listed among the hosts";

  auto removed = await<Done>([&](auto done) { client.deleteDevice(stranger.deviceId, done); });
  ASSERT_TRUE(removed.ok()) << describe(removed.error());
  EXPECT_EQ(listedStranger(), client.accountDevices().end());
}

TEST_F(ViewerAgainstRelay, APairingCodeLinksOneHostOnce) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client);
  auto code = await<std::string>([&](auto done) { client.createHostPairingCode(done); });
  ASSERT_TRUE(code.ok()) << describe(code.error());

  // The claim is posted without an access token: the code alone ties the caller to the account,
  // which the answer confirms.
  const auto claimed = relay->post("/v1/remote/pairing/claim", Json{{"pairingCode", code.value()}});
  EXPECT_EQ(claimed.status, 200u) << claimed.body;
  EXPECT_EQ(claimed.json()["account"]["accountId"], accountId);
  // The same code is sent again unchanged, so the 404 shows that the first claim used it up.
  EXPECT_EQ(relay->post("/v1/remote/pairing/claim", Json{{"pairingCode", code.value()}}).status, 404u)
      << "a pairing code is good for one host only";
}

TEST_F(ViewerAgainstRelay, AConnectionApprovedOnTheRelayPageReachesTheViewerBothWays) {
  const TestDevice host = registerHost();
  SignalingClient hostSocket(relay->port());
  ASSERT_TRUE(hostSocket.authenticate(relay->login(kEmail, kPassword), host).has_value());

  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client, "Laptop");
  // A second installation gives the account a second viewer device. It is needed because the
  // approval prompt is expected on another viewer than the one that asks.
  auto phone = newViewer();
  RemoteApiClient& phoneClient = phone->restart();
  signIn(phoneClient, "Phone");
  // The prompt and the approval are both pushed, so both viewers need a live socket before the
  // request is made.
  ASSERT_TRUE(waitUntil([&] { return client.signalingPinging() && phoneClient.signalingPinging(); }));
  ASSERT_TRUE(waitUntil([&] { return !client.hosts().empty() && client.hosts().front().isOnline; }));

  auto request = await<Json>([&](auto done) { client.createDesktop2faRequest(host.deviceId, done); });
  ASSERT_TRUE(request.ok()) << describe(request.error());
  const std::string requestId = request.value().value("requestId", "");
  // A missing field reads as an empty text, so the size check below reports it as a failed
  // assertion and not as an exception.
  const std::string shortCode = request.value().value("shortCode", "");
  ASSERT_EQ(shortCode.size(), 6u);

  ASSERT_TRUE(waitUntil([&] { return phoneClient.pending2faPrompt().has_value(); }))
      << "the account's other viewer should be asked to approve";
  EXPECT_EQ(phoneClient.pending2faPrompt()->value("requestId", ""), requestId);
  EXPECT_TRUE(phone->eventOfType("2fa_prompt").has_value()) << "the prompt is also handed to listeners";

  // The outer optional tells whether the callback has run, the inner one whether the relay had an
  // answer. With a single optional, "not yet called" and "still waiting for approval" would look
  // the same.
  std::optional<std::optional<Json>> pending;
  client.pollDesktop2faStatus(requestId, [&](std::optional<Json> answer) { pending = std::move(answer); });
  ASSERT_TRUE(waitUntil([&] { return pending.has_value(); }));
  EXPECT_FALSE(pending->has_value()) << "a waiting request answers nothing";

  // The page is given the short code, not the request id; the pushed approval is then matched to
  // the request by its id.
  EXPECT_EQ(quorvex::relay::testing::approveOnPage(*relay, shortCode, kEmail, kPassword), 200u);

  ASSERT_TRUE(waitUntil([&] { return viewer->eventOfType("2fa_approved").has_value(); }));
  const auto pushed = protocol::signaling::TwoFactorApproved::fromJson(*viewer->eventOfType("2fa_approved"));
  ASSERT_TRUE(pushed.has_value());
  EXPECT_EQ(pushed->requestId, requestId);
  ASSERT_TRUE(pushed->grantToken.has_value());
  ASSERT_TRUE(pushed->host.has_value());
  EXPECT_EQ(pushed->host->publicKey, host.publicKey);
  EXPECT_EQ(pushed->host->keyFingerprint, host.fingerprint);

  std::optional<std::optional<Json>> polled;
  client.pollDesktop2faStatus(requestId, [&](std::optional<Json> answer) { polled = std::move(answer); });
  ASSERT_TRUE(waitUntil([&] { return polled.has_value(); }));
  ASSERT_TRUE(polled->has_value()) << "the status poll must deliver the approval too";
  // The poll delivers the approval in another shape than the pushed event, hence the different
  // parser. Equal tokens and grant ids show that both routes carry one grant and that polling does
  // not issue a second.
  const auto fromPoll = protocol::signaling::TwoFactorApproved::fromApprovalObject(**polled);
  ASSERT_TRUE(fromPoll.has_value());
  EXPECT_EQ(fromPoll->grantToken, pushed->grantToken);
  EXPECT_EQ(fromPoll->grantId, pushed->grantId);
}

TEST_F(ViewerAgainstRelay, DeletingTheAccountSignsOutForGoodWithANewIdentity) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client);
  ASSERT_TRUE(waitUntil([&] { return client.signalingPinging(); }));
  const std::string fingerprint = client.cryptoIdentity()->fingerprintHex();

  auto deleted = await<Done>([&](auto done) { client.deleteAccountPermanently(done); });
  ASSERT_TRUE(deleted.ok()) << describe(deleted.error());
  EXPECT_FALSE(client.isAuthenticated());
  // Unlike logout, which keeps the key, deleting the account replaces it, so the old fingerprint
  // must not return.
  EXPECT_NE(client.cryptoIdentity()->fingerprintHex(), fingerprint);
  // A closed socket could still be waiting to retry, so the pending reconnection is checked apart
  // from the connection itself.
  EXPECT_FALSE(client.signalingSocket().reconnectPending()) << "no reconnection after signing out";
  EXPECT_FALSE(client.signalingConnected());
  EXPECT_FALSE(viewer->restart().isAuthenticated());
}

TEST_F(ViewerAgainstRelay, AnAccountDeletedElsewhereSignsThisViewerOut) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client);
  ASSERT_TRUE(waitUntil([&] { return client.signalingPinging(); }));

  // The deletion is sent by HTTP under a separate login, so this client takes no part in it and
  // has to learn of it from the relay.
  EXPECT_EQ(relay->del("/v1/remote/account", relay->login(kEmail, kPassword)).status, 200u);
  ASSERT_TRUE(waitUntil([&] { return !client.isAuthenticated(); })) << "account_deleted should sign the viewer out";
  EXPECT_FALSE(client.signalingSocket().reconnectPending()) << "no reconnection after account_deleted";
  EXPECT_FALSE(client.signalingConnected());
}

TEST_F(ViewerAgainstRelay, ARefusedStoredSessionSignsOutSilentlyAtStartUp) {
  auto viewer = newViewer();
  {
    // The inner scope closes this vault before the client's own start-up opens the same storage.
    auto vault = viewer->openVault();
    // The test writes by hand what a signed-in session would leave: the token in the vault, the
    // ids and name in the preferences. The relay never issued this token, so it must refuse it.
    ASSERT_TRUE(vault->write(session_keys::kAccessToken, "revoked-token").ok());
    vault->preferences().write(session_keys::kAccountId, accountId);
    vault->preferences().write(session_keys::kDisplayName, "Someone");
    vault->preferences().write(session_keys::kViewerDeviceId, "dev_gone");
  }
  RemoteApiClient& client = viewer->restart();
  // Nothing is waited for, so the refusal must have been handled by the time restart() returns.
  // The vaults opened below then check the storage and not the client's memory.
  EXPECT_FALSE(client.isAuthenticated());
  EXPECT_FALSE(viewer->openVault()->read(session_keys::kAccessToken).has_value());
  EXPECT_FALSE(viewer->openVault()->preferences().read(session_keys::kViewerDeviceId).has_value());
}

TEST_F(ViewerAgainstRelay, AStoppedRelayIsANetworkErrorAndARestartedClientCarriesOn) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  signIn(client);
  // Destroying the fixture stops the relay while the client keeps its address, so the next request
  // finds nobody listening.
  relay.reset();

  auto refreshed = await<Done>([&](auto done) { client.refreshDevices(done); });
  ASSERT_NE(refreshed.apiException(), nullptr);
  EXPECT_TRUE(refreshed.apiException()->isNetworkError);
  // No HTTP answer arrived, so there is no status to report. An empty status is what separates
  // this from a refusal by the relay.
  EXPECT_FALSE(refreshed.apiException()->statusCode.has_value());
  EXPECT_TRUE(client.isAuthenticated()) << "a network failure is not a sign-out";
  EXPECT_TRUE(viewer->restart().isAuthenticated()) << "start-up keeps the session when the relay is unreachable";
}

class ViewerAgainstThrottlingRelay : public ViewerAgainstRelay {
 protected:
  RelaySettings relaySettings() const override {
    RelaySettings settings;
    // One login attempt is allowed per 60 seconds, so the first attempt of the test uses up the
    // allowance.
    settings.loginThrottle = {1, std::chrono::seconds(60)};
    return settings;
  }
};

TEST_F(ViewerAgainstThrottlingRelay, RefusalsCarryTheRelaysReasonAndStatus) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();

  auto wrongPassword = await<Done>([&](auto done) { client.signInWithReviewerDemo(kEmail, "wrong", "Laptop", done); });
  ASSERT_NE(wrongPassword.apiException(), nullptr) << describe(wrongPassword.error());
  EXPECT_EQ(wrongPassword.apiException()->statusCode, 401);
  EXPECT_TRUE(wrongPassword.apiException()->isUnauthorized);
  EXPECT_FALSE(wrongPassword.apiException()->message.isEmpty());

  // The password is right this time, so the 429 can come only from the throttle. It must count
  // neither as unauthorized nor as a network error, since the relay did answer and did not judge
  // the credentials.
  auto throttled = await<Done>([&](auto done) { client.signInWithReviewerDemo(kEmail, kPassword, "Laptop", done); });
  ASSERT_NE(throttled.apiException(), nullptr) << describe(throttled.error());
  EXPECT_EQ(throttled.apiException()->statusCode, 429);
  EXPECT_FALSE(throttled.apiException()->isUnauthorized);
  EXPECT_FALSE(throttled.apiException()->isNetworkError);
  EXPECT_FALSE(client.isAuthenticated());
}

class ViewerAgainstSlowPollingRelay : public ViewerAgainstRelay {
 protected:
  RelaySettings relaySettings() const override {
    RelaySettings settings;
    // One poll per second is far below the client's test pace, so refusals are certain while the
    // sign-in waits.
    settings.pollThrottle = {1, std::chrono::seconds(1)};
    return settings;
  }
};

TEST_F(ViewerAgainstSlowPollingRelay, ThrottledPollsDoNotEndABrowserSignIn) {
  auto viewer = newViewer();
  RemoteApiClient& client = viewer->restart();
  std::optional<ApiResult<Done>> outcome;
  client.signInWithGoogle("Laptop", [&](ApiResult<Done> result) { outcome.emplace(std::move(result)); });
  ASSERT_TRUE(waitUntil([&] { return !viewer->openedUrls.empty(); }));
  runEventsFor(300ms);  // polls every 50 ms against one allowed per second: most get 429
  // The message calls describe() only when there is a failed result, because an empty optional or
  // a success has no error to read.
  ASSERT_FALSE(outcome.has_value()) << (outcome && !outcome->ok() ? describe(outcome->error()) : "");

  const QUrl launch = viewer->openedUrls.front();
  const std::string target = launch.path(QUrl::FullyEncoded).toStdString() + "?" + launch.query(QUrl::FullyEncoded).toStdString();
  EXPECT_EQ(submitRelayForm(relay->port(), target, "/auth/signin",
                            {{"email", kEmail}, {"password", kPassword}, {"confirm", "yes"}}), 200u);
  // The wait is longer than usual because a poll gets through only about once a second, and the
  // approval becomes visible with the first one that does.
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10s));
  ASSERT_TRUE(outcome->ok()) << describe(outcome->error());
  EXPECT_TRUE(client.isAuthenticated());
}

}  // namespace
}  // namespace quorvex::viewer
