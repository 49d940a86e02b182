/*
 * Checks how the viewer keeps its Ed25519 identity, signs with it, proves knowledge of a PIN and
 * reads fingerprints from SDP text. The identity tests open a new vault over the same folder and
 * preferences for each simulated process, so what survives must have been stored and not just held
 * in memory. The proof and signature tests compare the viewer's results with the shared protocol
 * functions, which ties both ends to the same rules.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "common/protocol/base64.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "viewer/app/services/desktop_hardware_vault.hpp"
#include "tests/fixtures/fake_hardware_identity.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer {
namespace {

using quorvex::testing::TempDir;

class ViewerCryptoIdentityTest : public ::testing::Test {
 protected:
  // A vault as a fresh viewer process opens it: same home, same machine, new objects.
  std::shared_ptr<SecureKeyVault> freshProcessVault() {
    // The fake hardware identity is a new object each time as well, so the sealed file has to open
    // for an equal machine, not for the same instance.
    auto sealed = std::make_shared<DesktopHardwareVault>(home / "viewer-secrets.sealed",
                                                         std::make_shared<quorvex::testing::FakeHardwareIdentity>(), home.path().string());
    return std::make_shared<SecureKeyVault>(sealed, preferences);
  }

  TempDir home;
  // Shared by the vaults of one test, which lets a test plant or inspect a value behind the
  // vault's back.
  std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
};

TEST_F(ViewerCryptoIdentityTest, TheIdentityIsStableAcrossProcessesUntilWiped) {
  auto first = ViewerCryptoIdentity::loadOrCreate(freshProcessVault());
  ASSERT_TRUE(first.ok());
  auto second = ViewerCryptoIdentity::loadOrCreate(freshProcessVault());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value()->publicKeyBase64(), second.value()->publicKeyBase64());
  EXPECT_EQ(first.value()->fingerprintHex(), second.value()->fingerprintHex());
  // The fingerprint is taken over the decoded key bytes, not over their Base64 text.
  EXPECT_EQ(first.value()->fingerprintHex(), keyFingerprintHex(*decodeBase64(first.value()->publicKeyBase64())));

  // `first` still holds the old key in memory after the wipe, which is what the new identity is
  // compared with.
  ASSERT_TRUE(second.value()->wipeIdentity().ok());
  auto replaced = ViewerCryptoIdentity::loadOrCreate(freshProcessVault());
  ASSERT_TRUE(replaced.ok());
  EXPECT_NE(replaced.value()->fingerprintHex(), first.value()->fingerprintHex()) << "a wiped identity must not come back";
}

TEST_F(ViewerCryptoIdentityTest, ASeedLeftInThePreferencesIsAdoptedAndSealed) {
  const Bytes seed = generateEd25519Seed();
  // Written past the vault, so the seed starts out as plain Base64 in the preferences.
  preferences->write(kIdentitySeedKey, encodeBase64(seed));
  auto identity = ViewerCryptoIdentity::loadOrCreate(freshProcessVault());
  ASSERT_TRUE(identity.ok());
  EXPECT_EQ(identity.value()->publicKeyBase64(), publicKeyText(*ed25519PublicKeyFromSeed(seed)));
  EXPECT_EQ(preferences->read(kIdentitySeedKey), std::nullopt);
  // The preferences were just shown to be empty, so a new vault can only have this seed from the
  // sealed file.
  EXPECT_EQ(freshProcessVault()->read(kIdentitySeedKey), encodeBase64(seed));
}

TEST_F(ViewerCryptoIdentityTest, AStoredSeedThatIsNotAKeyIsAnErrorAndStaysWhereItIs) {
  // An Ed25519 seed has 32 bytes. Lengths 31 and 33 sit on either side of that and are valid
  // Base64, so they get past decoding and must fail on length.
  for (const std::string& stored : {std::string("not base64!"), encodeBase64(Bytes(31, 1)), encodeBase64(Bytes(33, 1))}) {
    SCOPED_TRACE(stored);
    auto vault = freshProcessVault();
    ASSERT_TRUE(vault->write(kIdentitySeedKey, stored).ok());
    EXPECT_FALSE(ViewerCryptoIdentity::loadOrCreate(vault).ok());
    EXPECT_EQ(vault->read(kIdentitySeedKey), stored) << "the caller decides; the seed is not silently replaced";
  }
}

TEST_F(ViewerCryptoIdentityTest, SignaturesVerifyByTheSharedRule) {
  auto identity = ViewerCryptoIdentity::loadOrCreate(freshProcessVault()).value();
  const std::string statement = wsAuthStatement("nonce-1", "dev_viewer", 1'700'000'000);
  const std::string signature = identity->signUtf8(statement);
  const std::string& key = identity->publicKeyBase64();
  const std::string& fingerprint = identity->fingerprintHex();

  struct Case {
    const char* name;
    std::string fingerprint, message, key, signature;
    bool valid;
  };
  // Every other case departs from the genuine one in a single argument, so a wrong result points
  // at the check concerned. An empty fingerprint skips the comparison with the key, while the
  // signature itself must still verify.
  const std::vector<Case> cases = {
      {"genuine", fingerprint, statement, key, signature, true},
      {"no fingerprint to check", "", statement, key, signature, true},
      {"other message", fingerprint, statement + "x", key, signature, false},
      {"other fingerprint", std::string(64, 'a'), statement, key, signature, false},
      {"signature not Base64", fingerprint, statement, key, "%%%not-base64%%%", false},
      {"key not Base64", fingerprint, statement, "???", signature, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewerCryptoIdentity::verifyEd25519Base64(c.fingerprint, c.message, c.key, c.signature), c.valid) << c.name;
  }
}

TEST(ViewerPinProof, ChecksItsArgumentsAndMatchesTheHostsVerifier) {
  const Bytes salt(16, 0x5a);
  const std::string saltText = encodeBase64(salt);
  const std::string hostFp = "sha-256 AA:BB";
  const std::string viewerFp = "sha-256 CC:DD";

  struct Case {
    const char* name;
    std::int64_t iterations;
    std::string sessionId, nonce;
    std::string expectedError;  // empty: succeeds
  };
  // Counts from 100'000 to 600'000 are allowed. The values one step outside are refused, and the
  // error must quote the offending number.
  const std::vector<Case> cases = {
      {"below the floor", 99'999, "sess_1", "nonce", "99999"},
      {"above the ceiling", 600'001, "sess_1", "nonce", "600001"},
      {"at the ceiling", 600'000, "sess_1", "nonce", ""},
      {"empty session id", 100'000, "", "nonce", "Channel-binding parameters must not be empty."},
      {"empty nonce", 100'000, "sess_1", "", "Channel-binding parameters must not be empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's fingerprint comes first here and the viewer's last, whereas pinProofMessage below
    // takes the viewer's before the host's. All are strings, so the compiler does not notice a
    // swap.
    auto proof = ViewerCryptoIdentity::computeScramV2PinProof(hostFp, c.iterations, c.nonce, saltText, c.sessionId,
                                                              "123456", viewerFp);
    if (c.expectedError.empty()) {
      ASSERT_TRUE(proof.ok());
      // The host's side of the check: derive the salted key from the PIN with the same salt and
      // count, reduce it to the stored key, and match the proof against the message binding
      // session, fingerprints and nonce.
      const Bytes saltedKey = *derivePinKey("123456", salt, c.iterations);
      EXPECT_TRUE(pinProofMatches(pinStoredKey(saltedKey), pinProofMessage(c.sessionId, viewerFp, hostFp, c.nonce),
                                  *decodeBase64(proof.value())))
          << "the host must accept the viewer's proof";
    } else {
      ASSERT_FALSE(proof.ok());
      // Only a part of the description is pinned, so the wording around it may change.
      EXPECT_NE(proof.error().description.find(c.expectedError), std::string::npos) << proof.error().description;
    }
  }
  auto padded = ViewerCryptoIdentity::computeScramV2PinProof(hostFp, 100'000, "n", saltText, "s", " 123456 ", viewerFp);
  auto bare = ViewerCryptoIdentity::computeScramV2PinProof(hostFp, 100'000, "n", saltText, "s", "123456", viewerFp);
  ASSERT_TRUE(padded.ok() && bare.ok());
  EXPECT_EQ(padded.value(), bare.value()) << "white space around the PIN must not change the proof";

  QObject context;
  std::optional<Result<std::string>> async;
  // Same arguments as `bare`, so the asynchronous route must give the same text. The callback
  // writes to a local variable, which is why the test waits for it before going on.
  ViewerCryptoIdentity::computeScramV2PinProofAsync(&context, hostFp, 100'000, "n", saltText, "s", "123456", viewerFp,
                                                    [&](Result<std::string> proof) { async.emplace(std::move(proof)); });
  ASSERT_TRUE(quorvex::testing::waitUntil([&] { return async.has_value(); }));
  ASSERT_TRUE(async->ok());
  EXPECT_EQ(async->value(), bare.value());
}

TEST(ViewerTextForms, UrlSafeBase64AndTheViewersFingerprintReading) {
  // 32 bytes are 256 bits, which fill 43 characters of six bits; padding would make it 44. In the
  // standard alphabet, three bytes of 0xfb read "+/v7", so this input produces both characters
  // that the URL-safe form has to replace.
  const std::string text = ViewerCryptoIdentity::base64UrlNoPad(Bytes(32, 0xfb));
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(text.find_first_of("+/="), std::string::npos);

  struct Case {
    const char* sdp;
    const char* expected;
  };
  // Both line endings are accepted and left out of the result. A space right after "fingerprint:"
  // makes the line unreadable to the viewer, and, like a missing line, that gives an empty string.
  const std::vector<Case> cases = {
      {"v=0\r\na=fingerprint:sha-256 AB:CD\r\n", "sha-256 AB:CD"},
      {"v=0\na=fingerprint:sha-256 AB:CD\n", "sha-256 AB:CD"},
      {"v=0\r\na=fingerprint: sha-256 AB:CD\r\n", ""},
      {"v=0\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewerCryptoIdentity::extractCanonicalDtlsFp(c.sdp), c.expected) << c.sdp;
}

}  // namespace
}  // namespace quorvex::viewer
