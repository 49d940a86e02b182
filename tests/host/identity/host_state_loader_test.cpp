/*
 * Checks how a host's starting state is assembled from three sources: the plain state file, the
 * sealed secrets and a set of defaults. Each test passes these to loadHostState as values, so no
 * file is touched, and inspects the merged state together with needsPersist, which tells the
 * caller that the result differs from what is stored. The cases cover precedence between the
 * sources, migration of older PIN data and the rebuilding of a lost state file.
 */
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "host/identity/host_state_loader.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex::host {
namespace {

// The key generator returns a fixed string, so a test can tell a newly made private key from one
// that was loaded.
FreshStateDefaults defaults() {
  return {{"http://relay", "ws://relay/ws/remote"}, "Desk", [] { return std::string("TkVXS0VZ"); }};
}

// Private key, access token and stored key stay unset, as in a state file whose secrets live in
// the sealed file. The salt is set without a key, so whether it survives depends on what the test
// supplies as sealed secrets.
HostPersistedState loadedState() {
  HostPersistedState state;
  state.serverHttpBase = "https://edited.example";
  state.serverWsUrl = "wss://edited.example/ws/remote";
  state.accountId = "acct";
  state.deviceId = "dev";
  state.deviceName = "Loaded";
  state.pinSaltBase64 = "c2FsdA==";
  state.pinIterations = 120000;
  return state;
}

// Members are private key, access token and PIN stored key, in that order.
const HostSealedSecrets kSealed{"U0VBTEVE", "sealed-token", "c2WefEPhUGqkhC=="};

TEST(HostStateLoader, TakesSecretsFromTheSealedFile) {
  const auto result = loadHostState(loadedState(), kSealed, defaults());
  // Filling the gaps from the sealed file is the normal case and changes nothing on disk, so no
  // write is asked for.
  EXPECT_FALSE(result.needsPersist);
  EXPECT_EQ(result.state.privateKeyRawBase64, "U0VBTEVE");
  EXPECT_EQ(result.state.accessToken, "sealed-token");
  EXPECT_EQ(result.state.pinStoredKeyBase64, "c2WefEPhUGqkhC==");
  EXPECT_EQ(result.state.serverHttpBase, "https://edited.example") << "an edited relay address is honoured";
  EXPECT_EQ(result.state.deviceId, "dev");
}

TEST(HostStateLoader, SecretsInThePlainStateFileWinAndAskForAPersist) {
  // All three secrets differ from kSealed, which shows for each one that the plain value takes
  // precedence. The persist request lets the caller write the state again afterwards.
  HostPersistedState plain = loadedState();
  plain.privateKeyRawBase64 = "UExBSU4=";
  plain.accessToken = "plain-token";
  plain.pinStoredKeyBase64 = "cGxhaW4ta2V5";
  const auto result = loadHostState(plain, kSealed, defaults());
  EXPECT_TRUE(result.needsPersist);
  EXPECT_EQ(result.state.privateKeyRawBase64, "UExBSU4=");
  EXPECT_EQ(result.state.accessToken, "plain-token");
  EXPECT_EQ(result.state.pinStoredKeyBase64, "cGxhaW4ta2V5");
}

TEST(HostStateLoader, LegacyVerifierBecomesAStoredKey) {
  // A legacy verifier must be 32 bytes long to be converted. Its SHA-256 becomes the stored key,
  // and the expected hash comes from the OpenSSL command line fixture rather than from the host
  // code.
  const Bytes verifier(32, 0x5a);
  HostPersistedState legacy = loadedState();
  legacy.pinVerifierBase64 = encodeBase64(verifier);
  // The sealed secrets hold no stored key here; with one present the verifier would just be
  // removed, as a row of MigrationRules shows.
  const auto result = loadHostState(legacy, HostSealedSecrets{"U0VBTEVE", {}, {}}, defaults());
  EXPECT_TRUE(result.needsPersist);
  EXPECT_EQ(result.state.pinStoredKeyBase64, encodeBase64(testing::OpensslCli::sha256(verifier)));
  EXPECT_FALSE(result.state.pinVerifierBase64.has_value());
  EXPECT_TRUE(result.state.hasPinConfigured());
}

TEST(HostStateLoader, MigrationRules) {
  // A row edits a copy of loadedState, picks the sealed secrets and checks the merged state. All
  // rows share the demand that the change be persisted.
  struct Case {
    const char* what;
    std::function<void(HostPersistedState&)> edit;
    std::optional<HostSealedSecrets> sealed;
    std::function<void(const HostPersistedState&)> check;
  };
  const Case kCases[] = {
      {"verifier of the wrong length is kept and the salt dropped",
       [](auto& s) { s.pinVerifierBase64 = encodeBase64(Bytes(16, 1)); }, HostSealedSecrets{"U0VBTEVE", {}, {}},
       [](const auto& s) {
         // Sixteen bytes cannot be the 32-byte derived key, so no stored key is made. The verifier
         // stays as it was, and dropping the salt is what turns the PIN off.
         EXPECT_EQ(s.pinVerifierBase64, encodeBase64(Bytes(16, 1)));
         EXPECT_FALSE(s.pinSaltBase64.has_value());
         EXPECT_FALSE(s.hasPinConfigured());
       }},
      {"verifier beside a stored key is removed", [](auto& s) { s.pinVerifierBase64 = encodeBase64(Bytes(32, 1)); },
       kSealed, [](const auto& s) { EXPECT_FALSE(s.pinVerifierBase64.has_value()); }},
      {"salt without any key is removed", [](auto&) {}, HostSealedSecrets{"U0VBTEVE", {}, {}},
       [](const auto& s) { EXPECT_FALSE(s.pinSaltBase64.has_value()); }},
      {"no key anywhere: a new one, and the device id goes", [](auto&) {}, std::nullopt,
       [](const auto& s) {
         // The device id does not outlive the key it was used with: a generated key starts without
         // one.
         EXPECT_EQ(s.privateKeyRawBase64, "TkVXS0VZ");
         EXPECT_FALSE(s.deviceId.has_value());
       }},
      {"weak iteration count is raised", [](auto& s) { s.pinIterations = 50000; }, kSealed,
       [](const auto& s) {
         // 50000 is lifted to 120000, but the key still stems from the old count because the PIN
         // itself is not known here.
         EXPECT_EQ(s.pinIterations, 120000);
         EXPECT_EQ(s.pinStoredKeyBase64, "c2WefEPhUGqkhC==") << "the stored key is not recomputed";
       }},
  };
  for (const Case& c : kCases) {
    // The checks run inside lambdas, so the trace is what names the failing row.
    SCOPED_TRACE(c.what);
    HostPersistedState state = loadedState();
    c.edit(state);
    const auto result = loadHostState(state, c.sealed, defaults());
    EXPECT_TRUE(result.needsPersist);
    c.check(result.state);
  }
}

TEST(HostStateLoader, FreshStateKeepsWhatTheSealedFileStillHolds) {
  // An absent state means the state file is gone: addresses and device name come from the
  // defaults, while the secrets are still taken from the sealed file.
  const auto withSealed = loadHostState(std::nullopt, kSealed, defaults());
  EXPECT_TRUE(withSealed.needsPersist);
  EXPECT_EQ(withSealed.state.serverHttpBase, "http://relay");
  EXPECT_EQ(withSealed.state.deviceName, "Desk");
  EXPECT_EQ(withSealed.state.privateKeyRawBase64, "U0VBTEVE");
  EXPECT_EQ(withSealed.state.accessToken, "sealed-token");
  EXPECT_EQ(withSealed.state.pinStoredKeyBase64, "c2WefEPhUGqkhC==");
  // The salt is not among the sealed secrets, so the recovered stored key has nothing to pair
  // with.
  EXPECT_FALSE(withSealed.state.pinSaltBase64.has_value());
  EXPECT_FALSE(withSealed.state.hasPinConfigured()) << "the PIN does not survive a lost state file";
  EXPECT_EQ(withSealed.state.failedPinAttempts, 0);
  EXPECT_EQ(withSealed.state.pinLockoutUntilEpoch, 0);

  // With neither source present, the private key has to come from the generator.
  const auto bare = loadHostState(std::nullopt, std::nullopt, defaults());
  EXPECT_EQ(bare.state.privateKeyRawBase64, "TkVXS0VZ");
  EXPECT_FALSE(bare.state.accessToken.has_value());
}

}  // namespace
}  // namespace quorvex::host
