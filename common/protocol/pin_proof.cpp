/*
 * Proves knowledge of a PIN without sending it, in the manner of SCRAM. The proving side stretches
 * the PIN into a salted key, masks that key with an HMAC over the session's proof message and
 * encodes the result as Base64. The checking side needs only the hash of the salted key: it
 * computes the same HMAC, unmasks a candidate key and compares hashes. Both sides must therefore
 * build the message byte for byte alike.
 */
#include "pin_proof.hpp"

#include "base64.hpp"
#include "digest.hpp"
#include "signed_statements.hpp"
#include "unicode_text.hpp"

namespace quorvex {
namespace {

constexpr std::string_view kArgumentErrorDomain = "ArgumentError";

Error argumentError(std::string description) { return Error{std::string(kArgumentErrorDomain), 0, std::move(description)}; }

}  // namespace

std::optional<Bytes> derivePinKey(std::string_view pin, const Bytes& salt, std::int64_t iterations) {
  return pbkdf2HmacSha256(bytesOf(pin), salt, iterations, kPinKeyBytes);
}

Bytes pinStoredKey(const Bytes& saltedPinKey) { return sha256(saltedPinKey); }

Bytes pinProofBytes(const Bytes& saltedPinKey, std::string_view proofMessage) {
  // Keyed with the stored key rather than the salted one, so that a checker holding only the
  // stored key can compute the same HMAC.
  const Bytes clientSignature = hmacSha256(pinStoredKey(saltedPinKey), bytesOf(proofMessage));
  Bytes proof(saltedPinKey.size());
  for (std::size_t i = 0; i < proof.size() && i < clientSignature.size(); ++i) {
    proof[i] = static_cast<std::uint8_t>(saltedPinKey[i] ^ clientSignature[i]);
  }
  return proof;
}

bool pinProofMatches(const Bytes& storedKey, std::string_view proofMessage, const Bytes& proof) {
  // The loop below indexes both up to kPinKeyBytes, so other lengths are refused first.
  if (storedKey.size() != kPinKeyBytes || proof.size() != kPinKeyBytes) return false;
  const Bytes clientSignature = hmacSha256(storedKey, bytesOf(proofMessage));
  Bytes candidateKey(kPinKeyBytes);
  // XOR with the same byte undoes itself: key 0x5A with signature 0x3C gives proof 0x66, and 0x66
  // with 0x3C gives 0x5A again.
  for (std::size_t i = 0; i < kPinKeyBytes; ++i) candidateKey[i] = static_cast<std::uint8_t>(proof[i] ^ clientSignature[i]);
  const bool matches = constantTimeEquals(sha256(candidateKey), storedKey);
  // The recovered key is enough to answer other messages too, so it does not outlive the check.
  wipe(candidateKey);
  return matches;
}

Result<std::string> computeScramV2PinProof(std::string_view hostDtlsFingerprint, std::int64_t iterations,
                                           std::string_view challengeNonce, std::string_view saltBase64,
                                           std::string_view sessionId, std::string_view pin,
                                           std::string_view viewerDtlsFingerprint) {
  if (iterations < kPinIterationsMinimum || iterations > kPinIterationsMaximum) {
    return argumentError("Unsafe PBKDF2 iteration count (" + std::to_string(iterations) + "); must be within [" +
                         std::to_string(kPinIterationsMinimum) + ", " + std::to_string(kPinIterationsMaximum) + "].");
  }
  if (sessionId.empty() || viewerDtlsFingerprint.empty() || hostDtlsFingerprint.empty() || challengeNonce.empty()) {
    return argumentError("Channel-binding parameters must not be empty.");
  }
  const auto salt = decodeBase64(saltBase64);
  if (!salt) return Error{"FormatException", 0, "Invalid Base64 salt"};
  // Only this caller trims: " 1234 " and "1234" give one key here, but two when passed straight to
  // derivePinKey.
  auto saltedPinKey = derivePinKey(trimUnicodeWhitespace(pin), *salt, iterations);
  if (!saltedPinKey) return argumentError("PBKDF2 failed");
  const std::string message = pinProofMessage(sessionId, viewerDtlsFingerprint, hostDtlsFingerprint, challengeNonce);
  const std::string proof = encodeBase64(pinProofBytes(*saltedPinKey, message));
  wipe(*saltedPinKey);
  return proof;
}

}  // namespace quorvex
