/*
 * Exercises the relay's HTTP interface and its web pages from the outside: sign-in, device
 * registration, pairing codes, browser sign-in, connection approval, and account deletion. Most
 * tests share a fixture that starts a relay with one account and a signed-in token, and go on to
 * register devices or open sessions through the same endpoints that clients use. The multi-step
 * flows depend on order: a value from one answer (code, CSRF field, cookie, confirmation token)
 * feeds the next request, and refused steps are tried before the valid one to show that they leave
 * the state unchanged. Refusals mostly go through one helper that also requires an error text in
 * JSON.
 */
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/secure_random.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

constexpr const char* kEmail = "ada@example.com";
constexpr const char* kPassword = "correct horse";

// gtest builds a new fixture object for each test, so a test may delete the account or use up
// codes without affecting the others.
class RelayRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accountId = relay.addAccount(kEmail, kPassword);
    // This first sign-in is the plain account token of the tests. Tests that need a second, unused
    // sign-in call relay.login again.
    token = relay.login(kEmail, kPassword);
  }

  RelayFixture relay;
  std::string accountId;
  std::string token;
};

// Checks the status and that the body is a JSON object whose "error" is a string, so clients can
// rely on one shape of refusal. `what` only labels the failure message.
void expectFailure(const HttpAnswer& answer, unsigned status, const std::string& what) {
  EXPECT_EQ(answer.status, status) << what << ": " << answer.body;
  const Json body = answer.json();
  EXPECT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
      << what << " answered without an \"error\" text: " << answer.body;
}

TEST_F(RelayRestTest, ReviewerLoginAnswersTokenAndAccount) {
  // The surrounding spaces and capitals in the e-mail are deliberate: the relay has to trim and
  // lower-case it to find the account.
  const HttpAnswer answer =
      relay.post("/v1/remote/auth/reviewer-login", Json{{"email", " ADA@example.com "}, {"password", kPassword}});
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const Json body = answer.json();
  EXPECT_TRUE(body["accessToken"].is_string());
  EXPECT_EQ(body["account"]["accountId"], accountId);
  EXPECT_TRUE(body["account"]["displayName"].is_string());
  // `token` comes from SetUp, so this compares two sign-ins to the same account.
  EXPECT_NE(body["accessToken"], token) << "two sign-ins got the same token";
}

TEST_F(RelayRestTest, ReviewerLoginRefusesBadCredentialsAndMalformedBodies) {
  struct Case {
    std::string body;
    unsigned status;
  };
  // Well-formed credentials that do not match give 401, and a wrong password gives the same status
  // as an unknown e-mail. Bodies of the wrong shape give 400: a field left out, a number as
  // password, an array, broken JSON.
  for (const Case& c : {Case{Json{{"email", kEmail}, {"password", "wrong horse"}}.dump(), 401},
                        Case{Json{{"email", "nobody@example.com"}, {"password", kPassword}}.dump(), 401},
                        Case{Json{{"email", kEmail}}.dump(), 400},
                        Case{Json{{"email", kEmail}, {"password", 12345}}.dump(), 400},
                        Case{"[1,2,3]", 400}, Case{"{not json", 400}}) {
    // Sends the body as raw text, because two of the cases are not JSON objects and one does not
    // parse at all.
    expectFailure(httpRequest(relay.port(), "POST", "/v1/remote/auth/reviewer-login", c.body), c.status, c.body);
  }
}

// Uses plain TEST and its own RelayFixture, because the throttle rule has to be in the settings
// when the relay starts.
TEST(RelayThrottle, RepeatedLoginAttemptsAreRefusedWith429) {
  RelaySettings settings;
  settings.loginThrottle = ThrottleRule{3, std::chrono::seconds(60)};
  RelayFixture relay(settings);
  relay.addAccount(kEmail, kPassword);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(relay.post("/v1/remote/auth/reviewer-login", Json{{"email", kEmail}, {"password", "nope nope"}}).status,
              401u);
  }
  // The fourth attempt has the correct password and is still refused, so the limit of three counts
  // attempts and does not look at whether the credentials match.
  const HttpAnswer throttled =
      relay.post("/v1/remote/auth/reviewer-login", Json{{"email", kEmail}, {"password", kPassword}});
  expectFailure(throttled, 429, "login after the limit");
  EXPECT_TRUE(throttled.headers.contains("retry-after"));
}

TEST_F(RelayRestTest, AuthenticatedCallsRefuseMissingOrUnknownTokensWith401) {
  struct Call {
    const char* method;
    const char* target;
  };
  const Call calls[] = {{"POST", "/v1/remote/pairing/create"}, {"POST", "/v1/remote/devices/register"},
                        {"GET", "/v1/remote/devices"},         {"DELETE", "/v1/remote/devices/dev_1"},
                        {"DELETE", "/v1/remote/account"},      {"POST", "/v1/remote/2fa/create"},
                        {"GET", "/v1/remote/2fa/status?requestId=x"}, {"POST", "/v1/remote/2fa/approve"}};
  // The body is an empty object and some targets name things that do not exist. A 401 therefore
  // also shows that the token is checked before the body or the target, which would give 400 or
  // 404.
  for (const Call& call : calls) {
    // Three kinds of bad token: none, one that was never issued, and the good one with a character
    // added, which a comparison of prefixes would let through.
    for (const std::string& bad : {std::string(), std::string("qxa_unknown"), token + "x"}) {
      expectFailure(httpRequest(relay.port(), call.method, call.target, "{}", bad), 401,
                    std::string(call.method) + " " + call.target + " with token '" + bad + "'");
    }
  }
  // The account deletion was among the refused calls, so a working token here also shows that none
  // of them took effect.
  EXPECT_EQ(relay.get("/v1/remote/devices", token).status, 200u) << "the good token stopped working";
}

TEST_F(RelayRestTest, UnknownPathsWrongMethodsAndOversizedBodiesAreRefused) {
  expectFailure(relay.get("/v1/remote/nothing-here"), 404, "unknown path");
  expectFailure(relay.get("/v1/remote/auth/poll"), 405, "GET on a POST path");
  // 70 x 1024 = 71,680 bytes of "x" are not valid JSON either; the answer 413 instead of 400 shows
  // that the size is judged before the content.
  expectFailure(httpRequest(relay.port(), "POST", "/v1/remote/auth/poll", std::string(70 * 1024, 'x')), 413,
                "oversized body");
  EXPECT_EQ(relay.get("/healthz").status, 200u) << "the relay stopped serving after bad requests";
}

TEST_F(RelayRestTest, BootstrapDocumentIsServed) {
  const HttpAnswer answer = relay.get("/v1/apps/app-51-quorvex/bootstrap");
  ASSERT_EQ(answer.status, 200u);
  // Reads one nested value, enough to show that the document is JSON with the expected structure.
  EXPECT_TRUE(answer.json()["admob"]["units"]["rewarded"].is_string());
}

TEST_F(RelayRestTest, RegistrationChecksTheSignatureAgainstTheSubmittedKey) {
  TestDevice host = TestDevice::generate("host");
  const std::int64_t now = unixSecondsNow();
  const HttpAnswer good =
      relay.post("/v1/remote/devices/register", host.registrationBody(accountId, now, "Office Mac"), token);
  ASSERT_EQ(good.status, 200u) << good.body;
  const Json device = good.json()["device"];
  ASSERT_TRUE(device["deviceId"].is_string());
  EXPECT_EQ(device["keyFingerprint"], host.fingerprint);

  // The timestamp is 15 x 60 - 30 = 870 seconds old, half a minute inside the allowed 900. The new
  // name must not lead to a new ID, since the key identifies the device.
  const HttpAnswer again = relay.post("/v1/remote/devices/register",
                                     host.registrationBody(accountId, now - 15 * 60 + 30, "Renamed Mac"), token);
  EXPECT_EQ(again.json()["device"]["deviceId"], device["deviceId"]) << "the same key registered as a new device";

  std::string longName;
  // Hangul syllables take three bytes in UTF-8, so the name is 100 x 9 = 900 bytes long. At most
  // 42 whole syllables, 126 bytes, fit into 128, so a plain cut at 128 would split one.
  for (int i = 0; i < 100; ++i) longName += "컴퓨터";
  const HttpAnswer longNamed =
      relay.post("/v1/remote/devices/register", host.registrationBody(accountId, now, longName), token);
  ASSERT_EQ(longNamed.status, 200u) << "an overlong device name was refused";
  const std::string storedName = longNamed.json()["device"]["deviceName"];
  EXPECT_LE(storedName.size(), 128u);
  // rfind with position 0 matches only at the very start, so this asks whether the stored name is
  // a prefix of the long one.
  EXPECT_EQ(longName.rfind(storedName, 0), 0u) << "the name was not cut at a character boundary";

  const TestDevice stranger = TestDevice::generate("host");
  struct Case {
    const char* what;
    Json body;
  };
  std::vector<Case> cases;
  Json otherSigner = host.registrationBody(accountId, now, "x");
  // Everything else in the body stays valid; only the signature comes from another key over the
  // same account, time and name.
  otherSigner["signature"] = stranger.registrationBody(accountId, now, "x")["signature"];
  cases.push_back({"signed by another key", otherSigner});
  // The signature matches its own content here, but the account in it is not the one the token
  // belongs to.
  cases.push_back({"signed for another account", host.registrationBody("acc_other", now, "x")});
  Json timestampChanged = host.registrationBody(accountId, now, "x");
  // One second keeps the time well inside the allowed skew, so only the signature check can notice
  // the change.
  timestampChanged["timestamp"] = now + 1;
  cases.push_back({"timestamp changed after signing", timestampChanged});
  cases.push_back({"signed an hour ago", host.registrationBody(accountId, now - 3600, "x")});
  // 960 seconds ahead, against 900 allowed. Together with the hour-old case this covers both
  // directions of the skew.
  cases.push_back({"signed just beyond the allowed skew", host.registrationBody(accountId, now + 15 * 60 + 60, "x")});
  // Extreme clocks must be refused, not overflow the skew arithmetic.
  cases.push_back({"the largest timestamp", host.registrationBody(accountId, INT64_MAX, "x")});
  // Subtracting such a value from the current time would overflow a signed 64-bit integer, which
  // is undefined behaviour in C++.
  cases.push_back({"the smallest timestamp", host.registrationBody(accountId, INT64_MIN, "x")});
  Json roleChanged = host.registrationBody(accountId, now, "x");
  // "viewer" is a valid role, so the refusal has to come from the signature; "admin" below is
  // refused as a role.
  roleChanged["role"] = "viewer";
  cases.push_back({"role changed after signing", roleChanged});
  Json shortKey = host.registrationBody(accountId, now, "x");
  // An Ed25519 public key has 32 bytes, so this one is valid base64 of the wrong length.
  shortKey["ed25519PublicKey"] = encodeBase64(secureRandomBytes(31));
  cases.push_back({"key of 31 bytes", shortKey});
  Json badRole = host.registrationBody(accountId, now, "x");
  badRole["role"] = "admin";
  cases.push_back({"unknown role", badRole});
  Json textTimestamp = host.registrationBody(accountId, now, "x");
  // Holds the right number as a string, which must not be converted silently.
  textTimestamp["timestamp"] = std::to_string(now);
  cases.push_back({"timestamp as text", textTimestamp});
  for (const Case& c : cases) expectFailure(relay.post("/v1/remote/devices/register", c.body, token), 400, c.what);
}

TEST_F(RelayRestTest, DeviceListShowsHostsOnlyAndDeletionRemovesThem) {
  TestDevice host = TestDevice::generate("host");
  TestDevice viewer = TestDevice::generate("viewer");
  relay.registerDevice(token, accountId, viewer, "Laptop");
  // The same token has just registered a viewer and still adds a host. Both are on the account, so
  // the single entry expected in "hosts" shows that viewers are filtered out.
  relay.registerDevice(token, accountId, host, "Office Mac");

  const Json hosts = relay.get("/v1/remote/devices", token).json()["hosts"];
  ASSERT_EQ(hosts.size(), 1u) << hosts.dump();
  EXPECT_EQ(hosts[0]["deviceId"], host.deviceId);
  EXPECT_EQ(hosts[0]["deviceName"], "Office Mac");
  EXPECT_EQ(hosts[0]["publicKey"], host.publicKey);
  EXPECT_EQ(hosts[0]["keyFingerprint"], host.fingerprint);
  // The host is registered but has not opened a signaling socket, so it counts as offline.
  EXPECT_EQ(hosts[0]["isOnline"], false);
  EXPECT_TRUE(hosts[0]["osVersion"].is_string()) << "the card shows the host's operating system";

  // Another account cannot delete this host.
  relay.addAccount("eve@example.com", kPassword);
  const std::string eve = relay.login("eve@example.com", kPassword);
  // Gets 404, as for a host that does not exist, so the answer does not tell Eve that the ID is in
  // use.
  expectFailure(relay.del("/v1/remote/devices/" + host.deviceId, eve), 404, "deleting another account's host");

  EXPECT_EQ(relay.del("/v1/remote/devices/" + host.deviceId, token).status, 200u);
  EXPECT_TRUE(relay.get("/v1/remote/devices", token).json()["hosts"].empty());
  // A second deletion is reported as not found and does not succeed silently.
  expectFailure(relay.del("/v1/remote/devices/" + host.deviceId, token), 404, "deleting a host twice");
}

TEST_F(RelayRestTest, PairingCodeIsExchangedOnceForATokenOfTheSameAccount) {
  const Json created = relay.post("/v1/remote/pairing/create", Json::object(), token).json();
  const std::string code = created.value("pairingCode", "");
  // The layout is QX-, then three groups of four joined by dashes: 3 + 4 + 1 + 4 + 1 + 4 = 17
  // characters, with the inner dashes at positions 7 and 12.
  ASSERT_EQ(code.size(), 17u) << created.dump();
  EXPECT_EQ(code.substr(0, 3), "QX-");
  EXPECT_EQ(code[7], '-');
  EXPECT_EQ(code[12], '-');

  std::string typed = code;
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Claimed without a token, in lower case and with spaces around it, as someone might type it on
  // the new computer.
  const HttpAnswer claimed = relay.post("/v1/remote/pairing/claim", Json{{"pairingCode", " " + typed + " "}});
  ASSERT_EQ(claimed.status, 200u) << claimed.body;
  const std::string hostToken = claimed.json()["accessToken"];
  EXPECT_EQ(claimed.json()["account"]["accountId"], accountId);
  TestDevice host = TestDevice::generate("host");
  // Uses the claimed token for its purpose, adding a host. A token that only looked right would
  // fail here.
  relay.registerDevice(hostToken, accountId, host, "Claimed Mac");
  EXPECT_FALSE(host.deviceId.empty()) << "the claimed token does not register a host";

  // Sent in its original spelling, so the refusal is due to the earlier claim and not to the form
  // of the code. Used, unknown and garbage codes share the 404.
  expectFailure(relay.post("/v1/remote/pairing/claim", Json{{"pairingCode", code}}), 404, "second claim");
  expectFailure(relay.post("/v1/remote/pairing/claim", Json{{"pairingCode", "QX-AAAA-BBBB-CCCC"}}), 404,
                "unknown code");
  expectFailure(relay.post("/v1/remote/pairing/claim", Json{{"pairingCode", "'; DROP TABLE accounts; --"}}), 404,
                "garbage code");
  expectFailure(relay.post("/v1/remote/pairing/claim", Json{{"pairingCode", 42}}), 400, "code as a number");
  // After the code with SQL in it, a working login shows that the text was treated as data and the
  // accounts table is intact.
  EXPECT_EQ(relay.login(kEmail, kPassword).empty(), false) << "accounts vanished";
}

// The SHA-256 digest of 32 bytes becomes 43 URL-safe characters. The browser's side sees only this
// challenge; the poll presents the verifier, which cannot be worked out from it.
std::string challengeOf(const std::string& verifier) { return encodeBase64Url(sha256(verifier)); }

TEST_F(RelayRestTest, BrowserSignInCompletesThePollOnceThroughTheSignInPage) {
  const std::string verifier = encodeBase64Url(secureRandomBytes(32));
  const HttpAnswer session = relay.post("/v1/remote/auth/web-session",
                                        Json{{"provider", "google"}, {"pollChallenge", challengeOf(verifier)}});
  ASSERT_EQ(session.status, 200u) << session.body;
  const std::string launchUrl = session.json()["launchUrl"];
  // An ASSERT, because the public URL is cut off the front of `launchUrl` below to get the path
  // that relay.get expects.
  ASSERT_EQ(launchUrl.rfind(relay.publicUrl(), 0), 0u) << launchUrl;

  EXPECT_EQ(relay.post("/v1/remote/auth/poll", Json{{"pollVerifier", verifier}}).json()["status"], "PENDING");

  const HttpAnswer page = relay.get(launchUrl.substr(relay.publicUrl().size()));
  ASSERT_EQ(page.status, 200u) << page.body;
  EXPECT_NE(page.body.find("로그인"), std::string::npos) << "the sign-in page is not in Korean";
  // The form field and the cookie come from the same page answer and have to be sent back
  // together.
  const std::string csrf = csrfFieldOf(page.body);
  const std::string cookie = cookieOf(page);
  ASSERT_FALSE(csrf.empty());
  ASSERT_FALSE(cookie.empty());

  // The complete, valid form. The attempts below each spoil one thing in it, so each refusal has
  // one cause.
  std::map<std::string, std::string> form{{"challenge", challengeOf(verifier)}, {"provider", "google"},
                                          {"email", kEmail},                  {"password", kPassword},
                                          {"csrf", csrf},                     {"confirm", "yes"}};
  EXPECT_EQ(postForm(relay, "/auth/signin", form, "").status, 403u) << "a post without the CSRF cookie went through";
  auto forged = form;
  forged["csrf"] = "forged";
  EXPECT_EQ(postForm(relay, "/auth/signin", forged, cookie).status, 403u) << "a forged CSRF token went through";
  auto wrongPassword = form;
  wrongPassword["password"] = "wrong horse";
  // A wrong password does not use up the session: the poll still says PENDING, and the same CSRF
  // field and cookie work in the final post.
  EXPECT_EQ(postForm(relay, "/auth/signin", wrongPassword, cookie).status, 401u);
  EXPECT_EQ(relay.post("/v1/remote/auth/poll", Json{{"pollVerifier", verifier}}).json()["status"], "PENDING");

  ASSERT_EQ(postForm(relay, "/auth/signin", form, cookie).status, 200u);
  const Json completed = relay.post("/v1/remote/auth/poll", Json{{"pollVerifier", verifier}}).json();
  EXPECT_EQ(completed["status"], "COMPLETED");
  EXPECT_EQ(completed["account"]["accountId"], accountId);
  ASSERT_TRUE(completed["accessToken"].is_string());
  // Tries the token on a real call, since its presence in the answer alone would not show that it
  // is accepted.
  EXPECT_EQ(relay.get("/v1/remote/devices", completed["accessToken"]).status, 200u);

  // A verifier that has been served reads EXPIRED, like one that was never issued, so a repeated
  // poll gets no second token.
  EXPECT_EQ(relay.post("/v1/remote/auth/poll", Json{{"pollVerifier", verifier}}).json()["status"], "EXPIRED")
      << "the token was handed out twice";
  EXPECT_EQ(relay.get(launchUrl.substr(relay.publicUrl().size())).status, 410u) << "a used page still offers a form";
}

TEST_F(RelayRestTest, WebSessionRefusesBadChallengesAndUnknownVerifiersExpire) {
  // The second challenge has the right length but characters outside the URL-safe alphabet; the
  // third is valid and leaves out the provider.
  for (const Json& body : {Json{{"provider", "google"}, {"pollChallenge", "short"}},
                           Json{{"provider", "google"}, {"pollChallenge", std::string(43, '*')}},
                           Json{{"pollChallenge", challengeOf("v")}}}) {
    expectFailure(relay.post("/v1/remote/auth/web-session", body), 400, body.dump());
  }
  // Unknown verifiers get an ordinary poll answer with the status EXPIRED, while the sign-in page
  // answers 410 for the matching challenge.
  EXPECT_EQ(relay.post("/v1/remote/auth/poll", Json{{"pollVerifier", "never-issued"}}).json()["status"], "EXPIRED");
  EXPECT_EQ(relay.get("/auth/signin?challenge=" + challengeOf("never-issued")).status, 410u);
}

TEST_F(RelayRestTest, ConnectionApprovalByShortCodeOnThePageAndByRest) {
  TestDevice host = TestDevice::generate("host");
  TestDevice viewer = TestDevice::generate("viewer");
  TestDevice phone = TestDevice::generate("viewer");
  relay.registerDevice(token, accountId, viewer, "Laptop");
  relay.registerDevice(token, accountId, host, "Office PC");
  // Needs a new login because `token` has already registered a viewer, and such a sign-in adds no
  // second one. The host could still use it.
  relay.registerDevice(relay.login(kEmail, kPassword), accountId, phone, "Phone");

  // Asks as the viewer with its own device token. Calling it again gives a new request with its
  // own ID and short code, which the three parts of this test rely on.
  const auto create = [&] {
    return relay
        .post("/v1/remote/2fa/create", Json{{"viewerDeviceId", viewer.deviceId}, {"hostDeviceId", host.deviceId}},
              viewer.accessToken)
        .json();
  };
  // The same swapped body is sent with two tokens. This one is tied to the viewer it registered,
  // so naming another device as the viewer gives 403.
  expectFailure(relay.post("/v1/remote/2fa/create",
                           Json{{"viewerDeviceId", host.deviceId}, {"hostDeviceId", viewer.deviceId}}, token),
                403, "a viewer asking on behalf of another device");
  // A fresh sign-in is not tied to a device, so the request gets as far as the role check and
  // fails there with 404.
  const std::string freshSignIn = relay.login(kEmail, kPassword);
  expectFailure(relay.post("/v1/remote/2fa/create",
                           Json{{"viewerDeviceId", host.deviceId}, {"hostDeviceId", viewer.deviceId}}, freshSignIn),
                404, "roles swapped");

  // On the approval page.
  const Json first = create();
  const std::string shortCode = first["shortCode"];
  EXPECT_EQ(shortCode.size(), 6u);
  const std::string status = "/v1/remote/2fa/status?requestId=" + first["requestId"].get<std::string>();
  EXPECT_EQ(relay.get(status, token).json()["status"], "PENDING");
  const HttpAnswer page = relay.get("/approve");
  ASSERT_EQ(page.status, 200u);
  // The viewer's QR code carries the code; only six digits fill the field.
  EXPECT_NE(relay.get("/approve?code=" + shortCode).body.find("value=\"" + shortCode + "\""), std::string::npos);
  // The parameter decodes to a quote, a closing bracket and a <b> tag. Written unescaped into the
  // field's value it would end the attribute and become markup.
  EXPECT_EQ(relay.get("/approve?code=%22%3E%3Cb%3E").body.find("<b>"), std::string::npos);
  EXPECT_EQ(relay.get("/approve?code=12345").body.find("value=\"12345\""), std::string::npos);
  const std::map<std::string, std::string> form{
      {"shortCode", shortCode}, {"email", kEmail}, {"password", kPassword}, {"csrf", csrfFieldOf(page.body)}};
  EXPECT_EQ(postForm(relay, "/approve", form, "").status, 403u) << "approval without the CSRF cookie";
  auto wrongCode = form;
  // Picks a code that is certain to differ from the real one, even if that happens to be 000000.
  wrongCode["shortCode"] = shortCode == "000000" ? "000001" : "000000";
  EXPECT_EQ(postForm(relay, "/approve", wrongCode, cookieOf(page)).status, 404u);
  // The password names the request; only the explicit yes after it approves.
  const HttpAnswer named = postForm(relay, "/approve", form, cookieOf(page));
  ASSERT_EQ(named.status, 200u) << named.body;
  EXPECT_NE(named.body.find("Laptop"), std::string::npos) << "the page does not name the requesting device";
  EXPECT_NE(named.body.find("Office PC"), std::string::npos) << "the page does not name the computer";
  EXPECT_EQ(relay.get(status, token).json()["status"], "PENDING") << "approved before the user confirmed";
  // The second form has no e-mail or password; the confirmation token stands in for them. The CSRF
  // field is taken from the new page and is sent with that page's cookie.
  std::map<std::string, std::string> confirm{{"shortCode", shortCode},
                                             {"confirmToken", formFieldOf(named.body, "confirmToken")},
                                             {"csrf", csrfFieldOf(named.body)}};
  EXPECT_EQ(postForm(relay, "/approve", confirm, cookieOf(named)).status, 400u) << "approved without the box ticked";
  auto forged = confirm;
  forged["confirm"] = "yes";
  // The box is ticked in this copy, so only the invented token can be the reason for the 403.
  forged["confirmToken"] = accountId + ".req_forged.99999999999.AAAA";
  EXPECT_EQ(postForm(relay, "/approve", forged, cookieOf(named)).status, 403u) << "a made-up confirmation approved";
  EXPECT_EQ(relay.get(status, token).json()["status"], "PENDING");
  confirm["confirm"] = "yes";
  ASSERT_EQ(postForm(relay, "/approve", confirm, cookieOf(named)).status, 200u);
  // Read with the viewer's own token, because the grant is meant for the device that asked.
  const Json approved = relay.get(status, viewer.accessToken).json();
  EXPECT_EQ(approved["status"], "APPROVED");
  EXPECT_EQ(approved["requestId"], first["requestId"]);
  EXPECT_TRUE(approved["grantToken"].is_string());
  EXPECT_TRUE(approved["grantId"].is_string());
  EXPECT_EQ(approved["durationSec"], 3600);
  EXPECT_TRUE(approved["expiresAt"].is_string());
  EXPECT_EQ(approved["host"]["publicKey"], host.publicKey);
  EXPECT_EQ(approved["host"]["keyFingerprint"], host.fingerprint);

  // By REST from another signed-in device; a used code does not approve twice.
  const Json second = create();
  // The code from the page approval is spent; it must not match the second request, which is
  // pending at this moment.
  expectFailure(relay.post("/v1/remote/2fa/approve", Json{{"shortCode", shortCode}}, phone.accessToken), 404,
                "used code");
  ASSERT_EQ(relay.post("/v1/remote/2fa/approve", Json{{"shortCode", second["shortCode"]}}, phone.accessToken).status,
            200u);
  EXPECT_EQ(relay.get("/v1/remote/2fa/status?requestId=" + second["requestId"].get<std::string>(), viewer.accessToken)
                .json()["status"],
            "APPROVED");
  // The phone approved this request and belongs to the same account, yet it cannot read the grant:
  // only the viewer that asked can.
  expectFailure(relay.get("/v1/remote/2fa/status?requestId=" + second["requestId"].get<std::string>(),
                          phone.accessToken),
                404, "another viewer reading the grant");

  // Another account sees neither the request nor can approve it.
  relay.addAccount("eve@example.com", kPassword);
  const std::string eve = relay.login("eve@example.com", kPassword);
  expectFailure(relay.get(status, eve), 404, "status of another account's request");
  // A new pending request is needed, since the earlier codes are used and would give 404 to
  // anyone.
  const Json third = create();
  expectFailure(relay.post("/v1/remote/2fa/approve", Json{{"shortCode", third["shortCode"]}}, eve), 404,
                "approval by another account");
}

// The relay's address in a browser and the apps' privacy and support links land on the
// relay's own pages, readable without a sign-in.
TEST_F(RelayRestTest, LandingPrivacyAndSupportPagesAreServedToAnyone) {
  // The second entry adds a query string to "/", which must not change which page is served.
  const struct {
    const char* path;
    const char* title;
  } pages[] = {{"/", "Quorvex 릴레이"},
               {"/?from=browser", "Quorvex 릴레이"},
               {"/Quorvex/privacy", "Quorvex 개인정보처리방침"},
               {"/Quorvex/support", "Quorvex 고객지원"}};
  for (const auto& page : pages) {
    const HttpAnswer answer = relay.get(page.path);
    EXPECT_EQ(answer.status, 200u) << page.path;
    // Looks the header up with count first because `at` throws when the key is absent; an empty
    // string then fails the comparison with a readable message.
    EXPECT_EQ(answer.headers.count("content-type") ? answer.headers.at("content-type") : "", "text/html; charset=utf-8")
        << page.path;
    EXPECT_NE(answer.body.find(std::string("<title>") + page.title + "</title>"), std::string::npos) << page.path;
    // A known path with the wrong method gives 405, while the unknown path after the loop gives
    // 404.
    EXPECT_EQ(relay.post(page.path, Json::object()).status, 405u) << page.path << " takes no posts";
  }
  EXPECT_EQ(relay.get("/Quorvex/other").status, 404u);
  EXPECT_NE(relay.get("/").body.find("href=\"/approve\""), std::string::npos) << "the landing page leads to approvals";
}

TEST_F(RelayRestTest, AccountDeletionRevokesItsTokens) {
  // The token authorises the deletion of its own account and must stop working as a result.
  EXPECT_EQ(relay.del("/v1/remote/account", token).status, 200u);
  expectFailure(relay.get("/v1/remote/devices", token), 401, "token of a deleted account");
  // The correct password now gets the same 401 as an e-mail that never had an account.
  expectFailure(relay.post("/v1/remote/auth/reviewer-login", Json{{"email", kEmail}, {"password", kPassword}}), 401,
                "login to a deleted account");
}

}  // namespace
}  // namespace quorvex::relay::testing
