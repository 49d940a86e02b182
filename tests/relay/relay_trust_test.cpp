/*
 * Checks which token may do what at the relay's REST endpoints and signaling sockets: sign-in
 * tokens, device tokens, pairing claims and hosts' tokens. The tests share a fixture that holds a
 * running relay and one signed-in account. An approval request travels through the fixture's
 * helpers as the JSON answer that created it, which gives the short code for approving and the
 * request id for polling. Devices a test adds must be registered before use, since registration
 * fills in the access token that later calls send.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/protocol/base64.hpp"
#include "common/protocol/secure_random.hpp"
#include "relay/relay_errors.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

constexpr const char* kEmail = "ada@example.com";
// SignedInAccount is given the email alone, so this must equal the password it sets for the
// account, or login() fails.
constexpr const char* kPassword = "correct horse";
// The fingerprint has 32 hex pairs, the length of a SHA-256 digest, so the offer has the form of a
// real data-channel offer.
constexpr const char* kOfferSdp =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "a=fingerprint:sha-256 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";

// One account: a viewer, a host and a second viewer (the phone), each with its own token.
class RelayTrustTest : public ::testing::Test {
 protected:
  // Asks for a connection from the account's viewer to its host. The device ids stay the same
  // whatever token is passed, so a test can vary who asks without changing what is asked for.
  Json requestConnection(const std::string& token) {
    return relay
        .post("/v1/remote/2fa/create", Json{{"viewerDeviceId", a.viewer.deviceId}, {"hostDeviceId", a.host.deviceId}},
              token)
        .json();
  }
  // Names the request by its short code alone, so the token is the only thing that tells one
  // approver from another. The whole answer is returned because refusals are checked by status and
  // error text.
  HttpAnswer approve(const Json& request, const std::string& token) {
    return relay.post("/v1/remote/2fa/approve", Json{{"shortCode", request["shortCode"]}}, token);
  }
  // Polls with the viewer's device token; a test that wants to ask with another token calls the
  // endpoint itself.
  Json status(const Json& request) {
    return relay.get("/v1/remote/2fa/status?requestId=" + request["requestId"].get<std::string>(), a.viewer.accessToken)
        .json();
  }

  // Must stay above the account, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  RelayFixture relay;
  SignedInAccount a{relay, kEmail};
};

TEST_F(RelayTrustTest, RegistrationAnswersATokenBoundToTheDevice) {
  // The viewer's flow: a sign-in registers the viewer; the viewer's token registers the
  // computer it runs on as a host (what the viewer hands its local host).
  const std::string signIn = relay.login(kEmail, kPassword);
  TestDevice laptop = TestDevice::generate("viewer");
  relay.registerDevice(signIn, a.accountId, laptop, "Laptop 2");
  // Stops the test here on failure, because this token is what registers the host below.
  ASSERT_TRUE(laptop.accessToken.starts_with("qxa_")) << "the registration answered no device token";
  EXPECT_NE(laptop.accessToken, signIn);
  TestDevice localHost = TestDevice::generate("host");
  relay.registerDevice(laptop.accessToken, a.accountId, localHost, "Laptop 2 host");
  ASSERT_FALSE(localHost.accessToken.empty());

  SignalingClient viewerSocket(relay.port());
  EXPECT_TRUE(viewerSocket.authenticate(laptop));
  SignalingClient hostSocket(relay.port());
  EXPECT_TRUE(hostSocket.authenticate(localHost));
  EXPECT_EQ(relay.get("/v1/remote/devices", laptop.accessToken).status, 200u);
  // 403 means the token is known but may not do this; a token that was revoked gets 401, as the
  // next test shows.
  EXPECT_EQ(relay.get("/v1/remote/devices", localHost.accessToken).status, 403u) << "a host's token lists devices";
  EXPECT_EQ(relay.get("/v1/remote/devices", signIn).status, 200u) << "the sign-in bound to the viewer stops working";
}

TEST_F(RelayTrustTest, RemovingADeviceRevokesItsTokensAndClosesItsSockets) {
  // Registering the tablet binds this sign-in to it, so the removal below has two tokens to
  // revoke: this one and the tablet's own.
  const std::string signIn = relay.login(kEmail, kPassword);
  TestDevice tablet = TestDevice::generate("viewer");
  relay.registerDevice(signIn, a.accountId, tablet, "Tablet");
  SignalingClient tabletSocket(relay.port());
  ASSERT_TRUE(tabletSocket.authenticate(tablet));
  // A host signed in with the tablet's token, as a host that its viewer handed the token does.
  SignalingClient borrowedSocket(relay.port());
  ASSERT_TRUE(borrowedSocket.authenticate(tablet.accessToken, a.host));

  // The fixture's viewer does the removing, so the token that makes the call is not one of those
  // it revokes.
  ASSERT_EQ(relay.del("/v1/remote/devices/" + tablet.deviceId, a.viewer.accessToken).status, 200u);
  EXPECT_EQ(tabletSocket.closeCode(), 4003);
  // This socket spoke for a.host, which still exists, so its closing must follow from the token it
  // signed in with and not from the device it named.
  EXPECT_EQ(borrowedSocket.closeCode(), 4003) << "a socket signed in with the removed device's token stayed open";

  for (const std::string& token : {signIn, tablet.accessToken}) {
    EXPECT_EQ(relay.get("/v1/remote/devices", token).status, 401u) << "a removed device's token still works";
    // The body is built afresh with the current time, so what gets refused here is the token and
    // not an outdated registration.
    EXPECT_EQ(relay.post("/v1/remote/devices/register", tablet.registrationBody(a.accountId, unixSecondsNow(), "Tablet"),
                         token)
                  .status,
              401u)
        << "the removed device registered itself again";
    SignalingClient again(relay.port());
    EXPECT_FALSE(again.authenticate(token, tablet));
    // A sign-in attempted after the removal ends with 4011, while sockets that were open at the
    // time of the removal got 4003.
    EXPECT_EQ(again.closeCode(), 4011);
  }
  SignalingClient host(relay.port());
  EXPECT_TRUE(host.authenticate(a.host)) << "the host's own sign-in went with another device";
}

TEST_F(RelayTrustTest, AConnectionIsApprovedOnlyFromASecondDeviceOrThePage) {
  // The requesting viewer, with its device token or with the sign-in bound to it.
  const Json own = requestConnection(a.viewer.accessToken);
  for (const std::string& token : {a.viewer.accessToken, a.token}) {
    const HttpAnswer refused = approve(own, token);
    EXPECT_EQ(refused.status, 403u) << refused.body;
    EXPECT_EQ(refused.json().value("error", ""), texts::kOwnRequest);
  }
  // A sign-in not bound to any device approving the request it made itself.
  const std::string unbound = relay.login(kEmail, kPassword);
  const Json byUnbound = requestConnection(unbound);
  EXPECT_EQ(approve(byUnbound, unbound).status, 403u) << "a sign-in approved its own request";
  // The refused approvals must leave the request untouched, or the phone would have nothing left
  // to approve below.
  EXPECT_EQ(status(own)["status"], "PENDING");

  ASSERT_EQ(approve(own, a.phone.accessToken).status, 200u) << "a second viewer could not approve";
  EXPECT_EQ(status(own)["status"], "APPROVED");
  // The page takes the short code together with the email and password, so it can approve the
  // request that was refused to the sign-in which made it.
  EXPECT_EQ(approveOnPage(relay, byUnbound["shortCode"], kEmail, kPassword), 200u) << "the page could not approve";
  EXPECT_EQ(relay.get("/v1/remote/2fa/status?requestId=" + byUnbound["requestId"].get<std::string>(), unbound)
                .json()["status"],
            "APPROVED");
}

TEST_F(RelayTrustTest, AHostsTokenReachesOnlyWhatAHostCalls) {
  // Pairing takes two steps: the viewer's token obtains a code, then the code, posted without any
  // token, obtains a claim token that can register a host.
  const std::string code = relay.post("/v1/remote/pairing/create", Json::object(), a.viewer.accessToken).json()["pairingCode"];
  const std::string claim = relay.post("/v1/remote/pairing/claim", Json{{"pairingCode", code}}).json()["accessToken"];
  TestDevice office = TestDevice::generate("host");
  const TestDevice notAHost = TestDevice::generate("viewer");
  // Tried before the office registers, so the registration below also shows that a refused attempt
  // does not use up the claim.
  EXPECT_EQ(relay.post("/v1/remote/devices/register", notAHost.registrationBody(a.accountId, unixSecondsNow(), "x"), claim)
                .status,
            403u)
      << "a pairing claim registered a viewer";
  relay.registerDevice(claim, a.accountId, office, "Office");
  const TestDevice secondHost = TestDevice::generate("host");
  // The used claim gets 403 and not 401: the relay still knows it, which is why it can also take
  // part in the loop below.
  EXPECT_EQ(relay.post("/v1/remote/devices/register", secondHost.registrationBody(a.accountId, unixSecondsNow(), "x"),
                       claim)
                .status,
            403u)
      << "one pairing claim registered two hosts";

  struct Call {
    const char* method;
    std::string target;
    Json body;
  };
  // No request with the id req_x or the code 123456 was made here, so a 403 for them shows that
  // the token is judged before anything is looked up. If one of the deletes were let through, the
  // viewer or the account needed by the rest of the test would be gone.
  const Call accountActions[] = {
      {"GET", "/v1/remote/devices", nullptr},
      {"POST", "/v1/remote/pairing/create", Json::object()},
      {"POST", "/v1/remote/2fa/create", Json{{"viewerDeviceId", a.viewer.deviceId}, {"hostDeviceId", office.deviceId}}},
      {"GET", "/v1/remote/2fa/status?requestId=req_x", nullptr},
      {"POST", "/v1/remote/2fa/approve", Json{{"shortCode", "123456"}}},
      {"DELETE", "/v1/remote/devices/" + a.viewer.deviceId, nullptr},
      {"DELETE", "/v1/remote/account", nullptr},
  };
  for (const std::string& token : {claim, office.accessToken, a.host.accessToken}) {
    for (const Call& call : accountActions) {
      // A null body is sent as empty text, because dump() would turn it into the word null.
      const HttpAnswer refused =
          httpRequest(relay.port(), call.method, call.target, call.body.is_null() ? "" : call.body.dump(), token);
      EXPECT_EQ(refused.status, 403u) << call.method << " " << call.target << " with a host's token: " << refused.body;
    }
  }

  // What a host calls still works: registering its own key again, its socket, unlinking itself.
  EXPECT_EQ(relay.post("/v1/remote/devices/register", office.registrationBody(a.accountId, unixSecondsNow(), "Office"),
                       office.accessToken)
                .json()["device"]["deviceId"],
            office.deviceId);
  EXPECT_EQ(relay.post("/v1/remote/devices/register", secondHost.registrationBody(a.accountId, unixSecondsNow(), "x"),
                       office.accessToken)
                .status,
            403u)
      << "a host's token registered another key";
  SignalingClient socket(relay.port());
  EXPECT_TRUE(socket.authenticate(office));
  // Unlinking comes last, since the registration and socket checks above need the office's device
  // and token.
  EXPECT_EQ(relay.del("/v1/remote/devices/" + office.deviceId, office.accessToken).status, 200u);
  EXPECT_EQ(relay.get("/v1/remote/devices", a.viewer.accessToken).status, 200u) << "the account went with the host";
}

// Writes a secret file other than the relay's own.
std::filesystem::path writeOtherSecret(const quorvex::testing::TempDir& dir) {
  const auto path = dir / "other-secret";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // return. It lives in the caller's directory, which must outlast the relay's use of it.
  std::ofstream(path) << encodeBase64(secureRandomBytes(32)) << "\n";
  return path;
}

TEST_F(RelayTrustTest, AnApprovalOutlivesARestartAndOtherwiseReadsExpired) {
  const Json request = requestConnection(a.viewer.accessToken);
  ASSERT_EQ(approve(request, a.phone.accessToken).status, 200u);
  const Json before = status(request);
  ASSERT_EQ(before["status"], "APPROVED");

  // A restart drops what the relay held in memory, so getting the same grant token afterwards
  // shows that it was recovered from stored data.
  relay.restart();
  const Json after = status(request);
  ASSERT_EQ(after["status"], "APPROVED") << "an approval made before a restart was lost: " << after.dump();
  EXPECT_EQ(after["grantToken"], before["grantToken"]);
  SignalingClient host(relay.port());
  // The host signs in before the offer goes out, so that the relay has a socket to pass it on to.
  ASSERT_TRUE(host.authenticate(a.host));
  SignalingClient viewer(relay.port());
  ASSERT_TRUE(viewer.authenticate(a.viewer));
  // The offer spends the grant: it carries the grant's token and, as its session id, the grant's
  // id, both taken from the answer given after the restart.
  viewer.send(Json{{"type", "rtc_offer"},
                   {"targetHostId", a.host.deviceId},
                   {"grantToken", after["grantToken"]},
                   {"sessionId", after["grantId"]},
                   {"dtlsSignature", "c2lnbmF0dXJl"},
                   {"sdp", {{"type", "offer"}, {"sdp", kOfferSdp}}}});
  EXPECT_TRUE(host.nextOfType("rtc_offer")) << "the grant collected after the restart did not open a session";
  // The same request has now gone from PENDING through APPROVED to USED, the last step caused by
  // the offer and not by polling.
  EXPECT_EQ(status(request)["status"], "USED");

  // A grant the relay can no longer open (its secret changed) is over, not "USED".
  const Json second = requestConnection(a.viewer.accessToken);
  ASSERT_EQ(approve(second, a.phone.accessToken).status, 200u);
  quorvex::testing::TempDir dir;
  // Starts from a copy of the current settings and changes only the secret file, so the EXPIRED
  // below comes from the secret and not from other changed settings.
  RelaySettings otherSecret = relay.settings();
  otherSecret.secretFile = writeOtherSecret(dir);
  relay.restart(otherSecret);
  EXPECT_EQ(status(second)["status"], "EXPIRED");
}

}  // namespace
}  // namespace quorvex::relay::testing
