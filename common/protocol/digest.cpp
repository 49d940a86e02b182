/*
 * Computes SHA-256, HMAC, HKDF and PBKDF2 through OpenSSL and compares digests in constant time.
 * The two key derivations each build a parameter list and hand it to deriveWithKdf, which fetches
 * the algorithm by name and allocates the output. The lists hold pointers, not copies, so the
 * digest name, the iteration count and the caller's buffers must outlive the call. Failure shows
 * in two forms: the derivations give nullopt, while hmacSha256 gives an empty vector.
 */
#include "digest.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <limits>
#include <memory>

namespace quorvex {
namespace {

// One deleter covers four handle types by overload. Users declare the algorithm handle before its
// context, so the context is freed first.
struct KdfDeleter {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

std::optional<Bytes> deriveWithKdf(const char* name, OSSL_PARAM* params, std::size_t length) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
  if (!kdf) return std::nullopt;
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return std::nullopt;
  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return std::nullopt;
  return out;
}

// OpenSSL takes non-const pointers for input buffers; it does not write through them.
void* mutableData(const Bytes& bytes) {
  // An empty vector may have a null data pointer, which EVP_MAC_init would read as "no key given".
  // The address of a real byte with length 0 keeps an empty key a key.
  static std::uint8_t empty = 0;
  return bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
}

}  // namespace

Bytes sha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

Bytes sha256(std::string_view data) { return sha256(bytesOf(data)); }

Bytes hmacSha256(const Bytes& key, const Bytes& data) {
  std::unique_ptr<EVP_MAC, KdfDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  std::unique_ptr<EVP_MAC_CTX, KdfDeleter> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  char digestName[] = "SHA256";
  // Size 0 tells OpenSSL to measure the text itself.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                         OSSL_PARAM_construct_end()};
  Bytes out(32);
  std::size_t length = 0;
  // Also catches a failed fetch, since ctx is then null. Callers can tell failure only by the size
  // of the result.
  if (!ctx || EVP_MAC_init(ctx.get(), static_cast<const unsigned char*>(mutableData(key)), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != 32) {
    return {};
  }
  return out;
}

// No mode is set, so OpenSSL runs extract and expand in one go. HKDF allows at most 255 blocks,
// here 255 * 32 = 8160 bytes.
std::optional<Bytes> hkdfSha256(const Bytes& inputKeyMaterial, const Bytes& salt, const Bytes& info,
                                std::size_t length) {
  char digestName[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableData(inputKeyMaterial), inputKeyMaterial.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableData(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableData(info), info.size()),
      OSSL_PARAM_construct_end()};
  return deriveWithKdf("HKDF", params, length);
}

std::optional<Bytes> pbkdf2HmacSha256(const Bytes& password, const Bytes& salt, std::int64_t iterations,
                                      std::size_t length) {
  // The upper bound protects the narrowing below: 4294967296 iterations would otherwise become 0.
  if (iterations < 1 || static_cast<std::uint64_t>(iterations) > std::numeric_limits<unsigned int>::max()) {
    return std::nullopt;
  }
  char digestName[] = "SHA256";
  unsigned int iterationCount = static_cast<unsigned int>(iterations);
  // The default provider refuses salts under 128 bits unless the SP 800-132 checks are off.
  int noChecks = 1;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, mutableData(password), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableData(salt), salt.size()),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterationCount),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noChecks),
      OSSL_PARAM_construct_end()};
  return deriveWithKdf("PBKDF2", params, length);
}

bool constantTimeEquals(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return false;
  std::uint8_t accumulator = 0;
  // One differing bit is enough to stay set: 0x12 ^ 0x13 leaves 0x01, and later equal bytes cannot
  // clear it.
  for (std::size_t i = 0; i < a.size(); ++i) accumulator |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return accumulator == 0;
}

}  // namespace quorvex
