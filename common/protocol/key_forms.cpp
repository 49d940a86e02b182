/*
 * Converts raw keys and signatures to their text forms and verifies signatures received as text.
 * Verification decodes both texts, checks their lengths, compares the fingerprint if one is
 * expected, and only then runs the Ed25519 check.
 */
#include "key_forms.hpp"

#include <algorithm>
#include <cctype>

#include "base64.hpp"
#include "digest.hpp"
#include "ed25519.hpp"

namespace quorvex {
namespace {

std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string publicKeyText(const Bytes& publicKey) { return encodeBase64(publicKey); }

std::string keyFingerprintHex(const Bytes& publicKey) { return toHexLower(sha256(publicKey)); }

std::string signatureText(const Bytes& signature) { return encodeBase64(signature); }

bool verifyEd25519Signature(std::string_view publicKeyBase64, std::optional<std::string_view> expectedFingerprint,
                            std::string_view message, std::string_view signatureBase64) {
  const auto publicKey = decodeBase64(publicKeyBase64);
  if (!publicKey || publicKey->size() != kEd25519PublicKeyBytes) return false;
  const auto signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != kEd25519SignatureBytes) return false;
  // Ties the key to one the caller already expects; without this, a signature proves only that it
  // fits the key sent along with it. Hex case is ignored, and nullopt skips the check just as an
  // empty text does.
  if (expectedFingerprint && !expectedFingerprint->empty() &&
      lowercased(keyFingerprintHex(*publicKey)) != lowercased(*expectedFingerprint)) {
    return false;
  }
  return ed25519Verify(*publicKey, message, *signature);
}

}  // namespace quorvex
