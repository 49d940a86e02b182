/*
 * Checks the command that takes an account from another program as JSON on standard input and
 * registers this host with it. The path goes from reading a bounded amount of input, through
 * parsing and checking it, to storing the account and calling the relay, and it ends in one JSON
 * line and an exit code. The tests stop it at each stage and look at what has been stored by then:
 * bad input or a bad PIN leaves no account, while a failed registration keeps it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "host/app/sync_auth_command.hpp"
#include "tests/host/app/fake_permissions.hpp"
#include "tests/fixtures/scripted_http_responder.hpp"
#include "tests/host/identity/store_fixture.hpp"

namespace quorvex::host {
namespace {

TEST(SyncAuthPayload, AcceptsOnlyCompletePayloadsWithinTheLimit) {
  const std::string padding(16384, ' ');
  // These 35 bytes plus 16,349 spaces make exactly 16,384, and one more space is too many. Spaces
  // after the value are valid JSON, so only the length can decide those two rows.
  const std::string valid = R"({"accessToken":"t","accountId":"a"})";
  struct Case {
    const char* what;
    std::string input;
    bool accepted;
  };
  const Case kCases[] = {
      {"minimal", valid, true},
      {"exactly at the limit", valid + padding.substr(0, 16384 - valid.size()), true},
      {"one byte over the limit", valid + padding.substr(0, 16385 - valid.size()), false},
      {"empty", "", false},
      {"empty token", R"({"accessToken":"","accountId":"a"})", false},
      {"token not text", R"({"accessToken":1,"accountId":"a"})", false},
      {"no account id", R"({"accessToken":"t"})", false},
      {"array", R"([{"accessToken":"t","accountId":"a"}])", false},
      {"not JSON", "accessToken=t", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(parseSyncAuthPayload(c.input).has_value(), c.accepted) << c.what;
}

// A wrong type in an optional key does not reject the payload, unlike one in `accessToken`. The
// key is treated as absent: the name gets its default, and the number 123456 is no PIN although it
// has six digits.
TEST(SyncAuthPayload, OptionalKeysFallBackWhenAbsentOrOfAnotherType) {
  const auto payload =
      parseSyncAuthPayload(R"({"accessToken":"t","accountId":"a","displayName":7,"deviceName":null,"pin":123456})");
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->displayName, "Halvern User");
  EXPECT_EQ(payload->deviceName, "");
  EXPECT_FALSE(payload->pin.has_value());
}

// The one extra byte is what lets the parser tell input that is too long from input exactly at the
// limit, without holding all 100,000 bytes.
TEST(SyncAuthInput, KeepsNoMoreThanOneByteOverTheLimit) {
  std::istringstream in(std::string(100'000, 'x'));
  EXPECT_EQ(readSyncAuthInput(in).size(), kSyncAuthPayloadLimitBytes + 1);
}

class SyncAuthCommandTest : public ::testing::Test {
 protected:
  int run(const std::string& input) {
    // Drops the previous answer, so line() parses only that of the latest run.
    out.str("");
    return runSyncAuthCommand(input, *store, HostPermissions{screenCapture, accessibility}, out);
  }
  nlohmann::json line() const { return nlohmann::json::parse(out.str()); }

  testing::StoreFixture fixture;
  // Opened from `fixture`, which therefore has to be declared above it.
  std::unique_ptr<HostIdentityStore> store = fixture.open();
  testing::FakeScreenCapturePermission screenCapture;
  testing::FakeAccessibilityPermission accessibility;
  std::ostringstream out;
};

TEST_F(SyncAuthCommandTest, InvalidPayloadTouchesNothing) {
  const HostPersistedState before = store->state();
  EXPECT_EQ(run(R"({"accessToken":"","accountId":"a"})"), 1);
  EXPECT_EQ(out.str(), "{\"ok\":false,\"error\":\"invalid_stdin_payload\"}\n");
  // Compares the whole state, so a change to any compared field would show.
  EXPECT_EQ(store->state(), before);
}

// The PIN has six characters, but one is a letter. It must be checked before the account is
// stored, or a failed command would leave a half-finished setup behind.
TEST_F(SyncAuthCommandTest, RejectedPinStoresNeitherTokenNorPin) {
  EXPECT_EQ(run(R"({"accessToken":"t","accountId":"a","pin":"12a456"})"), 1);
  EXPECT_EQ(out.str(), "{\"ok\":false,\"error\":\"보안 PIN은 숫자 6자리여야 합니다.\"}\n");
  EXPECT_FALSE(store->state().accessToken.has_value());
  EXPECT_FALSE(store->state().hasPinConfigured());
}

TEST_F(SyncAuthCommandTest, FailedRegistrationReportsItsErrorButKeepsTheAccount) {
  ASSERT_TRUE(store->configureSixDigitPin("111111").ok());
  // Kept to show later that the stored PIN record was not written again.
  const std::string salt = *store->state().pinSaltBase64;
  store->update([](HostPersistedState& state) { state.serverHttpBase = "http://127.0.0.1:9"; });
  // Nothing listens at the relay address, so registration fails after the account has been stored.
  // The exit code is 1, yet the token stays.
  EXPECT_EQ(run(R"({"accessToken":"t","accountId":"a","deviceName":"   ","pin":""})"), 1);
  const auto answer = line();
  EXPECT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_FALSE(answer["error"].get<std::string>().empty());
  EXPECT_EQ(store->state().accessToken, "t");
  EXPECT_EQ(store->state().deviceName, "Test Desk") << "a blank name keeps the stored one";
  EXPECT_EQ(store->state().pinSaltBase64, salt) << "an empty PIN leaves the PIN alone";
  // The quotes belong to the search: a bare t would also be found in ordinary words of the error.
  EXPECT_EQ(out.str().find("\"t\""), std::string::npos) << "the token is never printed";
}

// Both relays accept the request but leave it unfinished, so the command has to end by its own
// time limit and still print a proper failure.
TEST_F(SyncAuthCommandTest, ARelayThatNeverCompletesTheRegistrationIsAFailure) {
  using Answer = quorvex::testing::ScriptedHttpResponder::Answer;
  const std::pair<const char*, Answer> kRelays[] = {
      {"a relay that never answers", Answer{.stall = true}},
      {"a relay whose answer never ends", Answer{.endlessBody = true}},
  };
  for (const auto& [what, relayAnswer] : kRelays) {
    quorvex::testing::ScriptedHttpResponder relay;
    relay.fallback = [answer = relayAnswer](const auto&) { return answer; };
    store->update([&relay](HostPersistedState& state) {
      state.serverHttpBase = relay.baseUrl();
      // Each relay starts with an unregistered host, so nothing from the row before can stand in
      // for a registration.
      state.deviceId.reset();
    });
    out.str("");
    SyncAuthOptions options;
    // Bounds each row to a short wait of 1.5 s in place of the default.
    options.registrationWait = std::chrono::milliseconds(1'500);
    EXPECT_EQ(runSyncAuthCommand(R"({"accessToken":"t","accountId":"a"})", *store,
                                 HostPermissions{screenCapture, accessibility}, out, options),
              1)
        << what;
    const auto answer = nlohmann::json::parse(out.str(), nullptr, false);
    // The fallback is true, so an answer without `ok` fails here and is not taken for a reported
    // failure.
    EXPECT_EQ(answer.value("ok", true), false) << what << ": " << out.str();
    EXPECT_FALSE(answer.value("error", "").empty()) << what;
  }
}

}  // namespace
}  // namespace quorvex::host
