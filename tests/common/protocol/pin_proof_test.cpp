/*
 * Recomputes the PIN proof with the openssl tool and compares it with what computeScramV2PinProof
 * returns, so that a shared mistake in the project's own crypto helpers cannot hide. Further tests
 * fix how the PIN is trimmed, which arguments are refused and with what message. The last test
 * leaves the text form and works on raw bytes: derive the key, hash it to the stored key, make a
 * proof, then match it.
 */
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/protocol/secure_random.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex {
namespace {

using testing::OpensslCli;

constexpr const char* kSession = "sess_1765000000000";
constexpr const char* kViewerFp = "sha-256 AA:BB";
constexpr const char* kHostFp = "sha-256 CC:DD";
constexpr const char* kNonce = "bm9uY2Vub25jZW5vbmNlbm9uY2Vub25j";

// The proof recomputed step by step with the openssl tool.
std::string referenceProof(const std::string& pin, const Bytes& salt, std::int64_t iterations) {
  const Bytes saltedKey = OpensslCli::pbkdf2Sha256(bytesOf(pin), salt, iterations, 32);
  const Bytes storedKey = OpensslCli::sha256(saltedKey);
  // The order is session, viewer fingerprint, host fingerprint, nonce. computeScramV2PinProof
  // takes the host fingerprint first, so its parameter order is no guide to the message layout.
  const std::string message = std::string("quorvex-pin-scram|v2|") + kSession + "|" + kViewerFp + "|" + kHostFp + "|" + kNonce;
  const Bytes clientSignature = OpensslCli::hmacSha256(storedKey, bytesOf(message));
  Bytes proof(32);
  // XOR can be undone: whoever has the stored key can recompute the signature, take it out of the
  // proof and hash the remaining salted key for comparison.
  for (std::size_t i = 0; i < 32; ++i) proof[i] = saltedKey[i] ^ clientSignature[i];
  return encodeBase64(proof);
}

TEST(PinProof, MatchesAnIndependentComputation) {
  // The salt is new on every run, so no expected text can be written down and the reference has to
  // be computed alongside.
  const Bytes salt = secureRandomBytes(16);
  const auto proof = computeScramV2PinProof(kHostFp, 100000, kNonce, encodeBase64(salt), kSession, "482913", kViewerFp);
  ASSERT_TRUE(proof.ok()) << proof.error().description;
  EXPECT_EQ(proof.value(), referenceProof("482913", salt, 100000));
  // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, hence
  // 44.
  EXPECT_EQ(proof.value().size(), 44u);
}

TEST(PinProof, PinIsTrimmedBeforeDerivation) {
  const std::string salt = encodeBase64(secureRandomBytes(16));
  const auto bare = computeScramV2PinProof(kHostFp, 100000, kNonce, salt, kSession, "482913", kViewerFp);
  const auto spaced = computeScramV2PinProof(kHostFp, 100000, kNonce, salt, kSession, " 482913 \n", kViewerFp);
  EXPECT_EQ(bare.value(), spaced.value());
}

TEST(PinProof, RefusesUnsafeArguments) {
  const std::string salt = encodeBase64(secureRandomBytes(16));
  struct Case {
    std::int64_t iterations;
    std::string sessionId, viewerFp, hostFp, nonce, salt;
    std::string messagePart;  // "" when the call must succeed
  };
  // Each refused row spoils one argument of an otherwise valid call. The iteration range includes
  // its ends: 99999 and 600001 fail, while 600000 in the last row passes.
  const Case kCases[] = {
      {99999, kSession, kViewerFp, kHostFp, kNonce, salt, "Unsafe PBKDF2 iteration count (99999); must be within [100000, 600000]."},
      {600001, kSession, kViewerFp, kHostFp, kNonce, salt, "600001"},
      {100000, "", kViewerFp, kHostFp, kNonce, salt, "Channel-binding parameters must not be empty."},
      {100000, kSession, "", kHostFp, kNonce, salt, "Channel-binding parameters must not be empty."},
      {100000, kSession, kViewerFp, "", kNonce, salt, "Channel-binding parameters must not be empty."},
      {100000, kSession, kViewerFp, kHostFp, "", salt, "Channel-binding parameters must not be empty."},
      {100000, kSession, kViewerFp, kHostFp, kNonce, "not base64", "Base64"},
      {600000, kSession, kViewerFp, kHostFp, kNonce, salt, ""},
  };
  for (const Case& c : kCases) {
    const auto proof = computeScramV2PinProof(c.hostFp, c.iterations, c.nonce, c.salt, c.sessionId, "123456", c.viewerFp);
    if (c.messagePart.empty()) {
      EXPECT_TRUE(proof.ok()) << c.iterations;
    } else {
      // ASSERT rather than EXPECT, because the next line reads error(), which is there only for a
      // failed result.
      ASSERT_FALSE(proof.ok()) << c.messagePart;
      EXPECT_NE(proof.error().description.find(c.messagePart), std::string::npos) << proof.error().description;
    }
  }
}

TEST(PinProof, MatchesOnlyTheStoredKeyAndMessageItWasMadeFor) {
  const Bytes salt = secureRandomBytes(16);
  const Bytes saltedKey = *derivePinKey("123456", salt, 100000);
  const Bytes storedKey = pinStoredKey(saltedKey);
  const std::string message = "quorvex-pin-scram|v2|s|a|b|n";
  const Bytes proof = pinProofBytes(saltedKey, message);
  EXPECT_TRUE(pinProofMatches(storedKey, message, proof));
  EXPECT_FALSE(pinProofMatches(storedKey, message + "x", proof)) << "a relayed fingerprint must not verify";
  // A PIN that differs only in its last digit gives another stored key, so the proof no longer
  // fits.
  EXPECT_FALSE(pinProofMatches(pinStoredKey(*derivePinKey("123457", salt, 100000)), message, proof));
  // Wrong lengths must be refused as well: here a proof one byte short, below a stored key of 16
  // bytes.
  EXPECT_FALSE(pinProofMatches(storedKey, message, Bytes(proof.begin(), proof.end() - 1)));
  EXPECT_FALSE(pinProofMatches(Bytes(16, 0), message, proof));
}

}  // namespace
}  // namespace quorvex
