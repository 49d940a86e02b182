#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.hpp"
#include "result.hpp"

namespace quorvex {

inline constexpr std::size_t kPinKeyBytes = 32;
inline constexpr std::size_t kPinSaltBytes = 16;
inline constexpr std::size_t kPinNonceBytes = 24;
inline constexpr std::int64_t kPinIterationsDefault = 120'000;
inline constexpr std::int64_t kPinIterationsMinimum = 100'000;
inline constexpr std::int64_t kPinIterationsMaximum = 600'000;

// Salted PIN key: PBKDF2-HMAC-SHA-256 over the PIN's UTF-8 bytes, 32 bytes.
// Nothing when the iteration count is not positive.
std::optional<Bytes> derivePinKey(std::string_view pin, const Bytes& salt, std::int64_t iterations);

// Stored key: SHA-256 of the salted PIN key.
Bytes pinStoredKey(const Bytes& saltedPinKey);

// Proof bytes: salted PIN key XOR HMAC-SHA-256(stored key, proof message).
Bytes pinProofBytes(const Bytes& saltedPinKey, std::string_view proofMessage);

// True when the proof answers the message for this stored key. Compares all 32 bytes
// without an early exit.
bool pinProofMatches(const Bytes& storedKey, std::string_view proofMessage, const Bytes& proof);

// The viewer's whole computation, with its argument checks, as standard Base64.
Result<std::string> computeScramV2PinProof(std::string_view hostDtlsFingerprint, std::int64_t iterations,
                                           std::string_view challengeNonce, std::string_view saltBase64,
                                           std::string_view sessionId, std::string_view pin,
                                           std::string_view viewerDtlsFingerprint);

}  // namespace quorvex
