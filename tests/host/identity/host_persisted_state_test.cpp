/*
 * Pins down the JSON form of the persisted host state and of the sealed secrets. States built in
 * memory are encoded and compared with exact text, so key order and omitted keys matter, then
 * decoded again and compared as whole values. Hand-written inputs check which documents the
 * decoder turns into a value and which it answers with an empty optional. The last test leaves
 * JSON aside and checks which mix of salt and key counts as a configured PIN.
 */
#include <gtest/gtest.h>

#include "host/identity/host_persisted_state.hpp"

namespace quorvex::host {
namespace {

// Gives a value to each key in the expected JSON. The empty private key and the zero lockout are
// deliberate edge values: both must still be written, since only an unset optional is left out.
HostPersistedState fullState() {
  HostPersistedState state;
  state.serverHttpBase = "https://relay.example";
  state.serverWsUrl = "wss://relay.example/ws/remote";
  state.accessToken = "tok";
  state.accountId = "acct";
  state.displayName = "김하나";
  state.deviceId = "dev";
  state.deviceName = "Desk";
  state.privateKeyRawBase64 = "";
  state.pinSaltBase64 = "salt";
  state.pinVerifierBase64 = "ver";
  state.pinStoredKeyBase64 = "sk";
  state.pinIterations = 120000;
  state.failedPinAttempts = 2;
  state.pinLockoutUntilEpoch = 0;
  return state;
}

TEST(HostPersistedState, EncodesKeysInFieldOrderAndLeavesAbsentOptionalsOut) {
  EXPECT_EQ(textOf(encodeHostPersistedState(fullState())),
            R"({"serverHttpBase":"https://relay.example","serverWsUrl":"wss://relay.example/ws/remote",)"
            R"("accessToken":"tok","accountId":"acct","displayName":"김하나","deviceId":"dev","deviceName":"Desk",)"
            R"("privateKeyRawBase64":"","pinSaltBase64":"salt","pinVerifierBase64":"ver","pinStoredKeyBase64":"sk",)"
            R"("pinIterations":120000,"failedPinAttempts":2,"pinLockoutUntilEpoch":0})");

  // Only three fields are set here, yet five keys come out: the private key is written as an empty
  // string and pinIterations carries its default of 120000.
  HostPersistedState minimal;
  minimal.serverHttpBase = "h";
  minimal.serverWsUrl = "w";
  minimal.deviceName = "d";
  EXPECT_EQ(textOf(encodeHostPersistedState(minimal)),
            R"({"serverHttpBase":"h","serverWsUrl":"w","deviceName":"d","privateKeyRawBase64":"","pinIterations":120000})");
  EXPECT_EQ(decodeHostPersistedState(encodeHostPersistedState(fullState())), fullState());
}

TEST(HostPersistedState, DecodeRefusesAnythingButACompleteObject) {
  // Holds the required strings without braces or pinIterations, so a row can close the object, add
  // a bad value or leave it cut off.
  const std::string base =
      R"("serverHttpBase":"h","serverWsUrl":"w","deviceName":"d","privateKeyRawBase64":"")";
  struct Case {
    const char* what;
    std::string json;
    bool decodes;
  };
  // The accepted range of pinIterations is a whole number that fits the field:
  // 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum, and must be refused rather
  // than wrap to -1. The binary row passes its length of 3 because its first byte is NUL and would
  // otherwise end the string at once.
  const Case kCases[] = {
      {"complete", "{" + base + R"(,"pinIterations":120000})", true},
      {"null optional counts as absent", "{" + base + R"(,"pinIterations":1,"accountId":null})", true},
      {"unknown keys are ignored", "{" + base + R"(,"pinIterations":1,"extra":[1]})", true},
      {"pinIterations missing", "{" + base + "}", false},
      {"pinIterations fractional", "{" + base + R"(,"pinIterations":1.5})", false},
      {"pinIterations as text", "{" + base + R"(,"pinIterations":"120000"})", false},
      {"pinIterations beyond 64 bits", "{" + base + R"(,"pinIterations":18446744073709551615})", false},
      {"required string of another type", R"({"serverHttpBase":1,"serverWsUrl":"w","deviceName":"d","privateKeyRawBase64":"","pinIterations":1})", false},
      {"optional of another type", "{" + base + R"(,"pinIterations":1,"deviceId":7})", false},
      {"optional counter of another type", "{" + base + R"(,"pinIterations":1,"failedPinAttempts":"2"})", false},
      {"array", "[]", false},
      {"truncated", "{" + base, false},
      {"empty", "", false},
      {"binary", std::string("\x00\xff\x10", 3), false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(decodeHostPersistedState(bytesOf(c.json)).has_value(), c.decodes) << c.what;
  }
}

TEST(HostSealedSecrets, RoundTripsAndNeedsThePrivateKey) {
  // The middle member is the access token; being unset, it leaves no key in the JSON.
  HostSealedSecrets secrets{"a2V5", std::nullopt, "c2s="};
  EXPECT_EQ(textOf(encodeHostSealedSecrets(secrets)), R"({"privateKeyRawBase64":"a2V5","pinStoredKeyBase64":"c2s="})");
  EXPECT_EQ(decodeHostSealedSecrets(encodeHostSealedSecrets(secrets)), secrets);
  EXPECT_FALSE(decodeHostSealedSecrets(bytesOf(R"({"accessToken":"t"})")).has_value());
}

TEST(HostPersistedState, HasPinNeedsASaltAndAKey) {
  struct Case {
    // Rows list salt, stored key, verifier in this order, which differs from the order of
    // assignment in the loop.
    std::optional<std::string> salt, storedKey, verifier;
    bool expected;
  };
  // Either kind of key is enough beside a salt. Empty strings count as missing, so a salt with two
  // empty keys is no PIN, and neither is a key with an empty salt.
  const Case kCases[] = {
      {"s", "k", std::nullopt, true},
      {"s", std::nullopt, "v", true},
      {"s", "", "", false},
      {"", "k", std::nullopt, false},
      {std::nullopt, "k", "v", false},
  };
  for (const Case& c : kCases) {
    HostPersistedState state;
    state.pinSaltBase64 = c.salt;
    state.pinStoredKeyBase64 = c.storedKey;
    state.pinVerifierBase64 = c.verifier;
    EXPECT_EQ(state.hasPinConfigured(), c.expected);
  }
}

}  // namespace
}  // namespace quorvex::host
