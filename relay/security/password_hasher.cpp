/*
 * Turns a password into one line of scrypt text and checks a password against such a line. Both
 * paths share one derivation helper, but checking first parses the stored line and derives with
 * the salt, costs and length found there, not with the current constants. That is why hashes made
 * with other settings still verify, while a separate test tells when a line no longer matches the
 * current ones. No state is kept between calls.
 */
#include "relay/security/password_hasher.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <charconv>
#include <vector>

#include "common/protocol/base64.hpp"
#include "common/protocol/bytes.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/secure_random.hpp"

namespace quorvex::relay {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Refuse stored parameters far beyond ours: a tampered row must not exhaust memory.
constexpr std::uint64_t kMaxCostN = 1u << 20;
// scrypt needs about 128 * N * r bytes: 32 MiB for N=2^15 and r=8. N=2^20 with r=32 passes
// parseEncoded but would take 4 GiB, so this limit makes the derivation fail instead.
constexpr std::uint64_t kMaxMemoryBytes = 1ull << 30;

std::optional<Bytes> scrypt(std::string_view password, const Bytes& salt, std::uint64_t n, std::uint32_t r,
                            std::uint32_t p, std::size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
  if (kdf == nullptr) return std::nullopt;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the algorithm, so ours can go now and the exits below
  // need not free it.
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return std::nullopt;
  std::uint64_t maxMemory = kMaxMemoryBytes;
  // Each entry keeps the address of its value, not a copy, so n, r, p and maxMemory must stay
  // alive until EVP_KDF_derive returns.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(length);
  const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

// Keeps empty parts: "a$$b" gives three, and empty text gives one empty part. The views point into
// the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The whole text must be one number. For "8x" from_chars stops at the x, short of the end, so the
// result is nothing, as it is for empty text, a leading "+" or a value too large for the type.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct EncodedHash {
  std::uint64_t n = 0;
  std::uint32_t r = 0;
  std::uint32_t p = 0;
  Bytes salt;
  Bytes hash;
};

std::optional<EncodedHash> parseEncoded(std::string_view encoded) {
  const auto parts = split(encoded, '$');
  if (parts.size() != 6 || parts[0] != "scrypt") return std::nullopt;
  const auto n = parseNumber<std::uint64_t>(parts[1]);
  const auto r = parseNumber<std::uint32_t>(parts[2]);
  const auto p = parseNumber<std::uint32_t>(parts[3]);
  auto salt = decodeBase64(parts[4]);
  auto hash = decodeBase64(parts[5]);
  // The costs are bounded here, before any work is spent on them. An empty hash is refused because
  // it leaves nothing to compare a password with.
  if (!n || !r || !p || !salt || !hash || *n > kMaxCostN || *r > 32 || *p > 16 || hash->empty()) return std::nullopt;
  return EncodedHash{*n, *r, *p, std::move(*salt), std::move(*hash)};
}

}  // namespace

std::optional<std::string> PasswordHasher::hash(std::string_view password) {
  const Bytes salt = secureRandomBytes(kSaltBytes);
  auto derived = scrypt(password, salt, kCostN, kBlockSizeR, kParallelP, kHashBytes);
  if (!derived) return std::nullopt;
  return "scrypt$" + std::to_string(kCostN) + "$" + std::to_string(kBlockSizeR) + "$" + std::to_string(kParallelP) +
         "$" + encodeBase64(salt) + "$" + encodeBase64(*derived);
}

bool PasswordHasher::verify(std::string_view password, std::string_view encoded) {
  const auto stored = parseEncoded(encoded);
  if (!stored) return false;
  // Deriving as many bytes as the stored hash has lets a hash of another length than kHashBytes
  // still be checked.
  auto derived = scrypt(password, stored->salt, stored->n, stored->r, stored->p, stored->hash.size());
  return derived && constantTimeEquals(*derived, stored->hash);
}

bool PasswordHasher::needsRehash(std::string_view encoded) {
  const auto stored = parseEncoded(encoded);
  return !stored || stored->n != kCostN || stored->r != kBlockSizeR || stored->p != kParallelP ||
         stored->salt.size() != kSaltBytes || stored->hash.size() != kHashBytes;
}

}  // namespace quorvex::relay
