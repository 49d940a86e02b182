/*
 * Generates Ed25519 seeds, derives public keys, signs and verifies through OpenSSL. Private keys
 * exist outside OpenSSL only as raw seeds: deriving and signing each rebuild a key object from the
 * seed and free it on return. No state is kept between calls. Failures give nullopt or false.
 */
#include "ed25519.hpp"

#include <openssl/evp.h>

#include <memory>

#include "secure_random.hpp"

namespace quorvex {
namespace {

struct OpenSslDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter>;

Key privateKeyFromSeed(const Bytes& seed) {
  // The one length check for seeds; the null key it returns becomes nullopt in both callers.
  if (seed.size() != kEd25519SeedBytes) return nullptr;
  return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

const unsigned char* messageData(std::string_view message) {
  // An empty view may carry a null pointer, so an empty message gets a valid address with length
  // 0.
  static const unsigned char empty = 0;
  return message.empty() ? &empty : reinterpret_cast<const unsigned char*>(message.data());
}

}  // namespace

Bytes generateEd25519Seed() { return secureRandomBytes(kEd25519SeedBytes); }

std::optional<Bytes> ed25519PublicKeyFromSeed(const Bytes& seed) {
  Key key = privateKeyFromSeed(seed);
  if (!key) return std::nullopt;
  Bytes publicKey(kEd25519PublicKeyBytes);
  std::size_t length = publicKey.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length) != 1 || length != kEd25519PublicKeyBytes) {
    return std::nullopt;
  }
  return publicKey;
}

std::optional<Bytes> ed25519Sign(const Bytes& seed, std::string_view message) {
  Key key = privateKeyFromSeed(seed);
  DigestContext ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return std::nullopt;
  Bytes signature(kEd25519SignatureBytes);
  std::size_t length = signature.size();
  // Ed25519 does its own hashing, so no digest is named, and the message must go in whole through
  // the one-shot call.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, messageData(message), message.size()) != 1 ||
      length != kEd25519SignatureBytes) {
    return std::nullopt;
  }
  return signature;
}

bool ed25519Verify(const Bytes& publicKey, std::string_view message, const Bytes& signature) {
  if (publicKey.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) return false;
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  DigestContext ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // A mismatch gives 0 and an error may give a negative value, so only exactly 1 counts as valid.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), messageData(message), message.size()) == 1;
}

}  // namespace quorvex
