/*
 * Pins the exact texts that peers sign or authenticate with a PIN, and then the signature over
 * such a text. Layouts are compared with literals, labels by their closing separator, and the
 * signature with one made by the openssl tool over the same bytes.
 */
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex {
namespace {

using testing::OpensslCli;

// The expected texts are written out by hand: any change to a label or a layout breaks
// every deployed peer, so it must show up here.
TEST(SignedStatements, LayoutsAreByteExact) {
  // Registration and signaling statements are joined with colons, the DTLS and PIN ones with bars.
  // Fields go in as they are: the colons in "acct:with:colons" are not escaped, and a timestamp of
  // 0 is written as "0".
  const std::pair<std::string, std::string> kCases[] = {
      {registrationStatement("acct:with:colons", "macos", "host", "ab12", 1700000000),
       "quorvex-device-register:v1:acct:with:colons:macos:host:ab12:1700000000"},
      {wsAuthStatement("n0nce+/=", "dev_1", 0), "quorvex-signaling-auth:v1:n0nce+/=:dev_1:0"},
      {dtlsOfferStatement("sess_1", "grant_9", "host_1", "viewer_2", "sha-256 AB:CD"),
       "quorvex-dtls-offer|v1|sess_1|grant_9|host_1|viewer_2|sha-256 AB:CD"},
      {dtlsAnswerStatement("sess_1", "host_1", "viewer_2", "sha-256 AB:CD", "sha-256 EF:01,sha-512 99"),
       "quorvex-dtls-answer|v1|sess_1|host_1|viewer_2|sha-256 AB:CD|sha-256 EF:01,sha-512 99"},
      {pinProofMessage("sess_1", "sha-256 AB", "sha-256 CD", "bm9uY2U="),
       "quorvex-pin-scram|v2|sess_1|sha-256 AB|sha-256 CD|bm9uY2U="},
  };
  for (const auto& [built, expected] : kCases) EXPECT_EQ(built, expected);
}

TEST(SignedStatements, LabelsEndAsAgreed) {
  // The closing separator belongs to the label, so the first field follows it directly.
  EXPECT_EQ(kRegistrationLabel.back(), ':');
  EXPECT_EQ(kWsAuthLabel.back(), ':');
  EXPECT_EQ(kDtlsOfferLabel.back(), '|');
  EXPECT_EQ(kDtlsAnswerLabel.back(), '|');
  EXPECT_EQ(kPinProofLabel.back(), '|');
}

TEST(SignedStatements, SignatureCoversTheUtf8BytesWithoutTerminator) {
  const Bytes seed = generateEd25519Seed();
  const Bytes publicKey = OpensslCli::ed25519PublicKey(seed);
  // The Korean account name makes characters and bytes differ: its two syllables take six bytes in
  // UTF-8.
  const std::string statement = registrationStatement("계정:1", "macos", "viewer", keyFingerprintHex(publicKey), 1765000000);
  const Bytes reference = OpensslCli::ed25519Sign(seed, bytesOf(statement));
  // Ed25519 signatures are deterministic: the same seed and bytes give the same signature, so two
  // implementations can be compared exactly, even with a random seed.
  EXPECT_EQ(signatureText(*ed25519Sign(seed, statement)), encodeBase64(reference));
  EXPECT_TRUE(verifyEd25519Signature(encodeBase64(publicKey), keyFingerprintHex(publicKey), statement,
                                     encodeBase64(reference)));
}

}  // namespace
}  // namespace quorvex
