#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes.hpp"

namespace quorvex {

// Public key text: standard Base64 of the raw 32-byte key (44 characters).
std::string publicKeyText(const Bytes& publicKey);

// Key fingerprint: SHA-256 of the raw public key as 64 lowercase hex digits.
std::string keyFingerprintHex(const Bytes& publicKey);

// Signature text: standard Base64 of the 64-byte signature (88 characters).
std::string signatureText(const Bytes& signature);

// The shared verification rule of both programs and the relay. Never fails: malformed
// input is a negative answer. An empty expected fingerprint skips the fingerprint check.
bool verifyEd25519Signature(std::string_view publicKeyBase64, std::optional<std::string_view> expectedFingerprint,
                            std::string_view message, std::string_view signatureBase64);

}  // namespace quorvex
