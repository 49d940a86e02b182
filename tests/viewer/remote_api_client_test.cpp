// Host list entries and registration rules, with a scripted relay for the answers a real
// one does not give on demand.
#include "tests/fixtures/scripted_http_responder.hpp"
#include "tests/viewer/viewer_test_support.hpp"

namespace quorvex::viewer {
namespace {

using namespace quorvex::viewer::testing;
using quorvex::testing::ScriptedHttpResponder;
using Answer = ScriptedHttpResponder::Answer;

// A field that is null, or missing beside deviceId, takes its default, so deviceId alone gives "My
// Computer" on "macos", offline and with empty keys. A field of the wrong type, such as the number
// 7 for deviceId or the text "yes" for isOnline, refuses the whole entry with nullopt.
TEST(RemoteHostDevice, FillsDefaultsAndRefusesValuesOfTheWrongType) {
  struct Case {
    const char* entry;
    std::optional<RemoteHostDevice> expected;
  };
  const std::vector<Case> cases = {
      {R"({"deviceId":"h1"})", RemoteHostDevice{"h1", "My Computer", "macos", "", "", false, ""}},
      {R"({"deviceId":"h1","deviceName":null,"isOnline":null})", RemoteHostDevice{"h1", "My Computer", "macos", "", "", false, ""}},
      {R"({"deviceId":"h1","deviceName":"Desk","platform":"linux","publicKey":"k","keyFingerprint":"f","isOnline":true})",
       RemoteHostDevice{"h1", "Desk", "linux", "k", "f", true, ""}},
      {R"({"deviceId":7})", std::nullopt},
      {R"({"deviceId":"h1","isOnline":"yes"})", std::nullopt},
      {R"(["h1"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteHostDevice::fromJson(Json::parse(c.entry)), c.expected) << c.entry;

  // An answer without a hosts key gives an empty list and not a failure. The arrow relies on a
  // value being present.
  EXPECT_EQ(RemoteHostDevice::listFromAnswer(Json::object())->size(), 0u) << "no list means no hosts";
  // The second entry has a number as its deviceId. The good entry before it is lost too, so a
  // caller gets the full list or none.
  EXPECT_FALSE(RemoteHostDevice::listFromAnswer(Json::parse(R"({"hosts":[{"deviceId":"a"},{"deviceId":1}]})")))
      << "one bad entry fails the whole refresh";
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer = std::make_unique<ViewerInstallation>(ServiceEndpoints::forRelay(QString::fromStdString(rest.baseUrl())));
    // Seventy characters are more than a registration sends; the first test expects exactly 64 of
    // them to arrive.
    viewer->operatingSystemVersion = std::string(70, 'o');
  }

  // The null displayName makes the client fall back to its own default name, which the first test
  // checks.
  Answer signInAnswer() const {
    return Answer{200, R"({"accessToken":"tok","account":{"accountId":"acct_1","displayName":null}})"};
  }

  // Declared before viewer so that it is built first and destroyed last, after the installation
  // that talks to it.
  ScriptedHttpResponder rest;
  std::unique_ptr<ViewerInstallation> viewer;
};

TEST_F(RegistrationTest, RegistersWithDefaultsForBlankNamesAndACutOsVersion) {
  rest.fallback = [this](const ScriptedHttpResponder::Request& request) {
    if (request.target == "/v1/remote/auth/reviewer-login") return signInAnswer();
    if (request.target == "/v1/remote/devices/register") return Answer{200, R"({"device":{"deviceId":"dev_v"}})"};
    return Answer{};
  };
  RemoteApiClient& client = viewer->restart();
  // The email has spaces around it and the device name is only blanks: the first must arrive
  // trimmed, the second must be replaced by the default name.
  auto signedIn = await<Done>([&](auto done) { client.signInWithReviewerDemo("  a@b.c ", "pw", " \t ", done); });
  ASSERT_TRUE(signedIn.ok()) << describe(signedIn.error());
  EXPECT_EQ(client.displayName(), "Quorvex 사용자");
  EXPECT_EQ(client.viewerDeviceId(), "dev_v");

  // The login is read by position: index 1 means that exactly one request comes before it. A
  // change in what the client sends before signing in moves it.
  const Json login = Json::parse(rest.requests().at(1).body);
  EXPECT_EQ(login["email"], "a@b.c");
  Json registration;
  // The registration is looked up by target, and the last match wins. If none was sent,
  // registration stays null and the comparisons below fail.
  for (const auto& request : rest.requests()) {
    if (request.target == "/v1/remote/devices/register") registration = Json::parse(request.body);
  }
  EXPECT_EQ(registration["deviceName"], "내 스마트폰");
  EXPECT_EQ(registration["osVersion"], std::string(64, 'o'));
  EXPECT_EQ(registration["platform"], "linux");
  EXPECT_EQ(registration["role"], "viewer");
  EXPECT_EQ(registration["appVersion"], "1.1.0");
  EXPECT_EQ(registration["ed25519PublicKey"], client.cryptoIdentity()->publicKeyBase64());
}

// A registration answer may carry a token of its own. It then replaces the sign-in's token, both
// in the running client and in the stored session.
TEST_F(RegistrationTest, KeepsTheTokenTheRegistrationBindsToThisViewer) {
  struct Case {
    const char* registrationAnswer;
    const char* keptToken;
  };
  const Case cases[] = {
      {R"({"device":{"deviceId":"dev_v"},"deviceAccessToken":"tok_device"})", "tok_device"},
      // A relay that does not bind tokens: the sign-in's token stays.
      {R"({"device":{"deviceId":"dev_v"}})", "tok"},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because the lambda answers with the registration text of the current
    // c.
    rest.fallback = [&](const ScriptedHttpResponder::Request& request) {
      if (request.target == "/v1/remote/auth/reviewer-login") return signInAnswer();
      if (request.target == "/v1/remote/devices/register") return Answer{200, c.registrationAnswer};
      return Answer{200, R"({"hosts":[]})"};
    };
    RemoteApiClient& client = viewer->restart();
    auto signedIn = await<Done>([&](auto done) { client.signInWithReviewerDemo("a@b.c", "pw", "Laptop", done); });
    ASSERT_TRUE(signedIn.ok()) << describe(signedIn.error());
    EXPECT_EQ(client.accessToken(), c.keptToken) << c.registrationAnswer;
    // Restarting first makes this read the token from the stored session, not from the client that
    // signed in. That client is not used after this point.
    EXPECT_EQ(viewer->restart().accessToken(), c.keptToken) << "the stored session holds another token";
    // Signing out ends the session, so the next case does not begin with this one's token.
    viewer->restart().logout();
  }
}

// Two layers of retries multiply here. The transport does not repeat a 500 with a JSON body, so
// only the outer layer counts and 6 * 1 = 6 requests arrive, against 6 * 2 = 12 for a 502.
TEST_F(RegistrationTest, RetriesOnlyServerAndNetworkFailures) {
  struct Case {
    int status;
    std::size_t expectedRegisterRequests;
  };
  // 6 registration attempts of 2 transport attempts each for gateway errors; one for a refusal.
  for (const Case c : {Case{502, 12}, Case{500, 6}, Case{400, 1}}) {
    SCOPED_TRACE(c.status);
    // Each case has its own relay and installation, so the request count starts at zero and no
    // stored session carries over.
    ScriptedHttpResponder relay;
    relay.fallback = [&](const ScriptedHttpResponder::Request& request) {
      if (request.target == "/v1/remote/auth/reviewer-login") return signInAnswer();
      if (request.target == "/v1/remote/devices/register") return Answer{c.status, R"({"error":"no"})"};
      return Answer{};
    };
    ViewerInstallation installation(ServiceEndpoints::forRelay(QString::fromStdString(relay.baseUrl())));
    RemoteApiClient& client = installation.restart();
    auto signedIn = await<Done>([&](auto done) { client.signInWithReviewerDemo("a@b.c", "pw", "Laptop", done); });
    ASSERT_NE(signedIn.apiException(), nullptr);
    EXPECT_EQ(signedIn.apiException()->statusCode, c.status);
    EXPECT_EQ(relay.countOf("POST", "/v1/remote/devices/register"), c.expectedRegisterRequests);
    // The sign-in had already delivered a token. It must be dropped when the registration fails,
    // or a viewer without a device would look signed in.
    EXPECT_FALSE(client.isAuthenticated()) << "a failed registration leaves the viewer signed out";
    EXPECT_FALSE(installation.openVault()->read(session_keys::kAccessToken).has_value()) << "nothing is stored";
  }
}

// Throttling, server faults and network failures do not end a browser sign-in: the viewer
// polls on until the relay says it completed.
TEST_F(RegistrationTest, ThrottledAndFailingPollsDoNotEndABrowserSignIn) {
  // Five answers that must not end the sign-in: four failures, one of them not even JSON, and a
  // PENDING. They are handed out one per request.
  std::vector<Answer> polls = {{429, R"({"error":"too many"})"}, {503, R"({"error":"busy"})"},
                               {500, "<html>fault</html>", "text/html"}, {429, R"({"error":"too many"})"},
                               {200, R"({"status":"PENDING"})"}};
  std::size_t pollsAnswered = 0;
  rest.fallback = [&](const ScriptedHttpResponder::Request& request) {
    if (request.target == "/v1/remote/auth/web-session") {
      return Answer{200, R"({"launchUrl":")" + rest.baseUrl() + R"(/auth/signin?challenge=c"})"};
    }
    if (request.target == "/v1/remote/auth/poll") {
      // Past the end of polls every further request gets COMPLETED, so pollsAnswered may exceed
      // polls.size() without an access outside the vector.
      if (pollsAnswered < polls.size()) return polls[pollsAnswered++];
      ++pollsAnswered;
      return Answer{200, R"({"status":"COMPLETED","accessToken":"tok","account":{"accountId":"acct_1"}})"};
    }
    if (request.target == "/v1/remote/devices/register") return Answer{200, R"({"device":{"deviceId":"dev_v"}})"};
    return Answer{};
  };
  RemoteApiClient& client = viewer->restart();
  auto signedIn = await<Done>([&](auto done) { client.signInWithGoogle("Laptop", done); });
  ASSERT_TRUE(signedIn.ok()) << describe(signedIn.error());
  EXPECT_TRUE(client.isAuthenticated());
  // Five scripted answers and one COMPLETED make at least six requests. It is a lower bound
  // because further polls do no harm.
  EXPECT_GE(rest.countOf("POST", "/v1/remote/auth/poll"), polls.size() + 1);
  Json poll;
  for (const auto& request : rest.requests()) {
    if (request.target == "/v1/remote/auth/poll") poll = Json::parse(request.body);
  }
  // poll holds the body of the last poll. Exactly one key is allowed, so a field added to the
  // request fails here.
  EXPECT_EQ(poll.size(), 1u);
  EXPECT_EQ(poll["pollVerifier"].get<std::string>().size(), 43u) << "the polls carry the verifier, nothing else";
}

}  // namespace
}  // namespace quorvex::viewer
