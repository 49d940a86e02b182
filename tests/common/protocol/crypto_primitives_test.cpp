/*
 * Compares hashing, key derivation and Ed25519 signing with outside references: the openssl
 * command line tool and an RFC 8032 test vector. A case with random input computes the result in
 * the library and again through OpensslCli, then expects equal bytes. AES-GCM sealing is checked
 * by opening the sealed bytes again. Bad lengths, a zero iteration count and altered data must
 * come back as an empty optional, or as false from verification.
 */
#include <gtest/gtest.h>

#include "common/protocol/aes_gcm.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/secure_random.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex {
namespace {

using testing::fromHex;
using testing::OpensslCli;

TEST(CryptoPrimitives, DigestsMatchTheOpensslTool) {
  // An empty input, a three-byte one, and 1000 bytes that fill 16 SHA-256 blocks of 64 bytes once
  // padded.
  const Bytes kInputs[] = {Bytes{}, bytesOf("abc"), secureRandomBytes(1000)};
  for (const Bytes& data : kInputs) {
    EXPECT_EQ(sha256(data), OpensslCli::sha256(data));
    const Bytes key = secureRandomBytes(32);
    EXPECT_EQ(hmacSha256(key, data), OpensslCli::hmacSha256(key, data));
  }
}

TEST(CryptoPrimitives, KeyDerivationsMatchTheOpensslTool) {
  const Bytes key = secureRandomBytes(40);
  const Bytes salt = bytesOf("com.example.salt.v1");
  const Bytes info = bytesOf("AES-256-GCM");
  EXPECT_EQ(hkdfSha256(key, salt, info, 32), OpensslCli::hkdfSha256(key, salt, info, 32));

  const Bytes pin = bytesOf("123456");
  const Bytes pinSalt = secureRandomBytes(16);
  EXPECT_EQ(pbkdf2HmacSha256(pin, pinSalt, 1000, 32), OpensslCli::pbkdf2Sha256(pin, pinSalt, 1000, 32));
  // Zero iterations must give no value, not an unstretched key.
  EXPECT_FALSE(pbkdf2HmacSha256(pin, pinSalt, 0, 32).has_value());
}

TEST(CryptoPrimitives, Ed25519MatchesRfc8032AndTheOpensslTool) {
  // RFC 8032 section 7.1, test 1.
  const Bytes seed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  EXPECT_EQ(ed25519PublicKeyFromSeed(seed), fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  EXPECT_EQ(ed25519Sign(seed, ""),
            fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
                    "d25bf5f0595bbe24655141438e7a100b"));

  const Bytes randomSeed = generateEd25519Seed();
  // Contains a three-byte UTF-8 character, so both sides must sign the same raw bytes.
  const std::string message = "quorvex \xea\xb0\x80 message";
  EXPECT_EQ(ed25519PublicKeyFromSeed(randomSeed), OpensslCli::ed25519PublicKey(randomSeed));
  const auto signature = ed25519Sign(randomSeed, message);
  // Ed25519 signatures are deterministic, which is why two implementations can be compared byte
  // for byte.
  EXPECT_EQ(signature, OpensslCli::ed25519Sign(randomSeed, bytesOf(message)));
  EXPECT_TRUE(ed25519Verify(*ed25519PublicKeyFromSeed(randomSeed), message, *signature));
  EXPECT_FALSE(ed25519Verify(*ed25519PublicKeyFromSeed(randomSeed), message + " ", *signature));
}

TEST(CryptoPrimitives, Ed25519RefusesKeysAndSignaturesOfTheWrongLength) {
  // Seeds and public keys take 32 bytes and signatures 64, and each call here has one argument a
  // single byte off.
  EXPECT_FALSE(ed25519PublicKeyFromSeed(Bytes(31, 1)).has_value());
  EXPECT_FALSE(ed25519Sign(Bytes(33, 1), "x").has_value());
  EXPECT_FALSE(ed25519Verify(Bytes(31, 1), "x", Bytes(64, 0)));
  EXPECT_FALSE(ed25519Verify(Bytes(32, 1), "x", Bytes(63, 0)));
}

TEST(CryptoPrimitives, AesGcmOpensWhatItSealedAndNothingElse) {
  const Bytes key = secureRandomBytes(32);
  const Bytes aad = bytesOf("aad");
  const Bytes plaintext = bytesOf(R"({"privateKeyRawBase64":"x"})");
  const auto sealed = sealAes256Gcm(key, plaintext, aad);
  // Later lines dereference the result, so a failed seal has to end the test here.
  ASSERT_TRUE(sealed.has_value());
  ASSERT_EQ(sealed->size(), kAesGcmNonceBytes + plaintext.size() + kAesGcmTagBytes);
  EXPECT_EQ(openAes256Gcm(key, *sealed, aad), plaintext);
  EXPECT_NE(sealAes256Gcm(key, plaintext, aad), sealed) << "every seal takes a fresh nonce";

  // Flipping any byte (nonce, ciphertext or tag) must make the file unreadable.
  for (std::size_t at : {std::size_t{0}, kAesGcmNonceBytes + 1, sealed->size() - 1}) {
    Bytes tampered = *sealed;
    // Changes one bit, which is enough for the GCM tag check to fail.
    tampered[at] ^= 0x01;
    EXPECT_FALSE(openAes256Gcm(key, tampered, aad).has_value()) << "byte " << at;
  }
  // The additional data is not stored in the sealed bytes, so opening needs the same value again.
  EXPECT_FALSE(openAes256Gcm(key, *sealed, bytesOf("other")).has_value());
  EXPECT_FALSE(openAes256Gcm(secureRandomBytes(32), *sealed, aad).has_value());
  EXPECT_FALSE(openAes256Gcm(key, Bytes(sealed->begin(), sealed->begin() + 27), aad).has_value());
  EXPECT_FALSE(openAes256Gcm(key, Bytes{}, aad).has_value());
  // AES-256 needs a 32-byte key, so 16 bytes are refused.
  EXPECT_FALSE(sealAes256Gcm(Bytes(16, 0), plaintext, aad).has_value());
}

}  // namespace
}  // namespace quorvex
