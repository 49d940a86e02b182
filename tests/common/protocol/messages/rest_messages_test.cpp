/*
 * Pins the JSON of the REST bodies in both directions. One table compares toJson() output with
 * hand-written literals, so a renamed key is caught even when writer and reader change together.
 * The other tests pass JSON to the static fromJson() functions, which return an optional: it is
 * empty when a required key is missing or has the wrong type, while a bad optional key leaves the
 * message usable. The cases share no state and can run in any order.
 */
#include "common/protocol/messages/rest_messages.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quorvex::protocol::rest {
namespace {

// Every builder against the body written out by hand: the keys and JSON types the relay and
// the other program read. (nlohmann orders object keys, so the literal is compared as JSON.)
TEST(RestBodies, BuildersWriteTheseBodies) {
  struct Case {
    const char* body;
    Json built;
    const char* expected;
  };
  // appVersion is not assigned here although the expected body holds 1.1.0, so that value comes
  // from the registration itself and the literal must change along with it.
  DeviceRegistration registration;
  registration.deviceName = "사무실 PC";
  registration.platform = "linux";
  registration.role = "host";
  registration.ed25519PublicKey = "cHVibGljLWtleQ==";
  registration.timestamp = 1765000000;
  registration.signature = "c2lnbmF0dXJl";
  registration.osVersion = "Debian GNU/Linux 12 (bookworm)";
  // Absent values are written in two ways, and both are fixed here: displayName and viewerDeviceId
  // become null, while email and the sign-in part of a pending poll lose their keys. The
  // registration literal needs the json delimiter because its osVersion has a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  const Case cases[] = {
      {"pairing claim", PairingClaimRequest{"QX-ABCD-EFGH-JKLM"}.toJson(), R"({"pairingCode":"QX-ABCD-EFGH-JKLM"})"},
      {"pairing code", PairingCreateAnswer{"QX-ABCD-EFGH-JKLM", 600}.toJson(),
       R"({"pairingCode":"QX-ABCD-EFGH-JKLM","expiresInSec":600})"},
      {"web session", WebSessionRequest{"google", "Y2hhbGxlbmdl"}.toJson(),
       R"({"provider":"google","pollChallenge":"Y2hhbGxlbmdl"})"},
      {"launch address", WebSessionAnswer{"http://127.0.0.1:8787/auth/signin?challenge=x", 300}.toJson(),
       R"({"launchUrl":"http://127.0.0.1:8787/auth/signin?challenge=x","expiresInSec":300})"},
      {"poll", AuthPollRequest{"dmVyaWZpZXI"}.toJson(), R"({"pollVerifier":"dmVyaWZpZXI"})"},
      {"poll still waiting", AuthPollAnswer{"PENDING", std::nullopt}.toJson(), R"({"status":"PENDING"})"},
      {"poll completed",
       AuthPollAnswer{"COMPLETED", SignInAnswer{"qxa_token", AccountSummary{"acct-1", "하나", "a@example.org"}}}.toJson(),
       R"({"status":"COMPLETED","accessToken":"qxa_token",
           "account":{"accountId":"acct-1","displayName":"하나","email":"a@example.org"}})"},
      {"sign-in without a display name", SignInAnswer{"t", AccountSummary{"acct-1", std::nullopt, std::nullopt}}.toJson(),
       R"({"accessToken":"t","account":{"accountId":"acct-1","displayName":null}})"},
      {"reviewer login", ReviewerLoginRequest{"a@example.org", "correct horse"}.toJson(),
       R"({"email":"a@example.org","password":"correct horse"})"},
      {"registration", registration.toJson(),
       R"json({"deviceName":"사무실 PC","platform":"linux","role":"host","ed25519PublicKey":"cHVibGljLWtleQ==",
           "timestamp":1765000000,"signature":"c2lnbmF0dXJl","osVersion":"Debian GNU/Linux 12 (bookworm)",
           "appVersion":"1.1.0"})json"},
      {"registered device",
       DeviceRegistrationAnswer{RegisteredDevice{"dev_1", "사무실 PC", "linux", "host", "a2V5", "ab12"}, std::nullopt}.toJson(),
       R"({"device":{"deviceId":"dev_1","deviceName":"사무실 PC","platform":"linux","role":"host",
           "publicKey":"a2V5","keyFingerprint":"ab12"}})"},
      {"approval request", TwoFactorCreateRequest{"viewer-1", "host-1"}.toJson(),
       R"({"viewerDeviceId":"viewer-1","hostDeviceId":"host-1"})"},
      {"approval request of an unregistered viewer", TwoFactorCreateRequest{std::nullopt, "host-1"}.toJson(),
       R"({"viewerDeviceId":null,"hostDeviceId":"host-1"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.built, Json::parse(c.expected)) << c.body << " is written as " << c.built.dump();
  }
}

TEST(RestBodies, SignInAnswersNeedATokenAndAnAccountId) {
  struct Case {
    const char* answer;
    bool accepted;
  };
  // The token has to be text but may be empty, and a numeric displayName does not cost the caller
  // the sign-in. The list in the last row must give an empty optional, not an exception.
  const Case cases[] = {
      {R"({"accessToken":"t","account":{"accountId":"a"}})", true},
      {R"({"accessToken":"","account":{"accountId":"a","displayName":7}})", true},
      {R"({"account":{"accountId":"a"}})", false},
      {R"({"accessToken":5,"account":{"accountId":"a"}})", false},
      {R"({"accessToken":"t","account":"a"})", false},
      {R"({"accessToken":"t","account":{"accountId":null}})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignInAnswer::fromJson(Json::parse(c.answer)).has_value(), c.accepted) << c.answer;
  }
  // toJson() writes a missing name as null, so null has to read back as absent for such an answer
  // to survive the trip.
  const auto unnamed = SignInAnswer::fromJson(Json::parse(R"({"accessToken":"t","account":{"accountId":"a","displayName":null}})"));
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->account.displayName) << "a null display name is absent, so each program applies its default";
}

TEST(RestBodies, PollAnswersWithoutATextStatusHaveExpired) {
  struct Case {
    const char* answer;
    const char* status;
    bool signIn;
  };
  // Unknown status texts pass through unchanged. COMPLETED does not guarantee a sign-in: without a
  // token and an account signIn stays empty, so a caller has to test signIn as well as status.
  const Case cases[] = {
      {R"({})", "EXPIRED", false},
      {R"({"status":null})", "EXPIRED", false},
      {R"({"status":3})", "EXPIRED", false},
      {R"({"status":"PENDING"})", "PENDING", false},
      {R"({"status":"WAITING_FOR_BROWSER"})", "WAITING_FOR_BROWSER", false},
      {R"({"status":"COMPLETED"})", "COMPLETED", false},
      {R"({"status":"COMPLETED","accessToken":"t","account":{"accountId":"a"}})", "COMPLETED", true},
  };
  for (const Case& c : cases) {
    const auto answer = AuthPollAnswer::fromJson(Json::parse(c.answer));
    // A fatal check, because the next lines dereference the answer; even an empty object must give
    // one.
    ASSERT_TRUE(answer) << c.answer;
    EXPECT_EQ(answer->status, c.status) << c.answer;
    EXPECT_EQ(answer->signIn.has_value(), c.signIn) << c.answer;
  }
}

TEST(RestBodies, RegistrationAnswersNeedADeviceId) {
  EXPECT_EQ(DeviceRegistrationAnswer::fromJson(Json::parse(R"({"device":{"deviceId":"dev_1"}})"))->device.deviceId,
            "dev_1");
  // The last body is an error reply: it has no device, so it must read as no answer instead of as
  // a device with an empty id.
  for (const char* answer : {R"({})", R"({"device":{}})", R"({"device":{"deviceId":7}})", R"({"device":"dev_1"})",
                             R"({"error":"기기 등록 실패"})"}) {
    EXPECT_FALSE(DeviceRegistrationAnswer::fromJson(Json::parse(answer))) << answer;
  }
}

TEST(RestBodies, RegistrationsRoundTripAndNeedTheSignedKeys) {
  DeviceRegistration registration;
  registration.deviceName = "노트북";
  registration.platform = "linux";
  registration.role = "viewer";
  registration.ed25519PublicKey = "a2V5";
  registration.timestamp = 1765000000;
  registration.signature = "c2ln";
  registration.osVersion = "Debian";
  EXPECT_EQ(DeviceRegistration::fromJson(registration.toJson()), registration);
  for (const char* key : {"platform", "role", "ed25519PublicKey", "timestamp", "signature"}) {
    Json body = registration.toJson();
    body.erase(key);
    EXPECT_FALSE(DeviceRegistration::fromJson(body)) << "without " << key;
  }
  Json fractional = registration.toJson();
  // Half a second is exact in a double, so the fraction reaches the reader, which must refuse it
  // and not cut it down to 1765000000.
  fractional["timestamp"] = 1765000000.5;
  EXPECT_FALSE(DeviceRegistration::fromJson(fractional)) << "a timestamp is whole seconds";
}

TEST(RestBodies, ApprovalStatusCountsOnlyWithAGrantToken) {
  // approved() needs both parts: the text APPROVED and a grant token. Either one alone still
  // parses into an answer, but one that does not count as approval.
  EXPECT_TRUE(TwoFactorStatusAnswer::fromJson(Json::parse(R"({"status":"APPROVED","grantToken":"g"})"))->approved());
  EXPECT_FALSE(TwoFactorStatusAnswer::fromJson(Json::parse(R"({"status":"APPROVED"})"))->approved());
  EXPECT_FALSE(TwoFactorStatusAnswer::fromJson(Json::parse(R"({"status":"PENDING","grantToken":"g"})"))->approved());
  EXPECT_FALSE(TwoFactorStatusAnswer::fromJson(Json::parse(R"({"status":"USED"})"))->approved());
}

}  // namespace
}  // namespace quorvex::protocol::rest
