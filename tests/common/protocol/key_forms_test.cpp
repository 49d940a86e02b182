/*
 * Pins the text forms of keys, fingerprints and signatures, and the verifier that takes them back
 * as text. Keys and signatures travel as Base64 and fingerprints as hex. The verification test
 * starts from one valid set and spoils one part per row, so a false answer points at that part.
 */
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex {
namespace {

using testing::OpensslCli;

// Works on its own copy. The cast to unsigned char is needed because std::toupper is undefined for
// negative values.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(KeyForms, TextFormsHaveTheAgreedShape) {
  const Bytes seed = generateEd25519Seed();
  const Bytes publicKey = OpensslCli::ed25519PublicKey(seed);
  // Padded Base64 writes 4 characters per 3 bytes: 32 bytes give 11 groups, so 44, and a 64-byte
  // signature gives 22 groups, so 88.
  EXPECT_EQ(publicKeyText(publicKey).size(), 44u);
  // The fingerprint is SHA-256 over the raw key bytes, not over their Base64 text.
  EXPECT_EQ(keyFingerprintHex(publicKey), toHexLower(OpensslCli::sha256(publicKey)));
  EXPECT_EQ(signatureText(*ed25519Sign(seed, "m")).size(), 88u);
}

TEST(KeyForms, VerificationAnswersFalseForEveryMalformedInput) {
  const Bytes seed = generateEd25519Seed();
  const Bytes publicKey = OpensslCli::ed25519PublicKey(seed);
  const std::string key = encodeBase64(publicKey);
  const std::string fingerprint = keyFingerprintHex(publicKey);
  const std::string message = "quorvex-device-register:v1:acct:macos:host:fp:1";
  const std::string signature = encodeBase64(OpensslCli::ed25519Sign(seed, bytesOf(message)));
  const std::string otherFingerprint = keyFingerprintHex(Bytes(32, 7));

  struct Case {
    const char* what;
    std::string key;
    // An absent value and an empty string both mean that the fingerprint is not checked; otherwise
    // letter case is ignored.
    std::optional<std::string> fingerprint;
    std::string message;
    std::string signature;
    bool expected;
  };
  const Case kCases[] = {
      {"valid, no expected fingerprint", key, std::nullopt, message, signature, true},
      {"valid, empty fingerprint skips the check", key, "", message, signature, true},
      {"valid, fingerprint matches", key, fingerprint, message, signature, true},
      {"fingerprint in capitals matches", key, upper(fingerprint), message, signature, true},
      {"fingerprint of another key", key, otherFingerprint, message, signature, false},
      {"another message", key, std::nullopt, message + "x", signature, false},
      {"key of 31 bytes", encodeBase64(Bytes(publicKey.begin(), publicKey.end() - 1)), std::nullopt, message, signature, false},
      {"signature of 63 bytes", key, std::nullopt, message, encodeBase64(Bytes(63, 1)), false},
      {"signature not Base64", key, std::nullopt, message, "not base64!", false},
      {"key not Base64", "%%%", std::nullopt, message, signature, false},
      {"key in URL-safe Base64", encodeBase64Url(publicKey), std::nullopt, message, signature, false},
  };
  for (const Case& c : kCases) {
    // The view points into the row's own string, which outlives the call. An absent fingerprint
    // stays absent and does not become an empty view.
    const std::optional<std::string_view> expectedFingerprint =
        c.fingerprint ? std::optional<std::string_view>(*c.fingerprint) : std::nullopt;
    EXPECT_EQ(verifyEd25519Signature(c.key, expectedFingerprint, c.message, c.signature), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quorvex
