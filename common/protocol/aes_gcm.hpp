#pragma once

#include <optional>

#include "bytes.hpp"

namespace quorvex {

inline constexpr std::size_t kAesGcmNonceBytes = 12;
inline constexpr std::size_t kAesGcmTagBytes = 16;

// AES-256-GCM with a fresh random nonce. Output layout: nonce | ciphertext | tag.
std::optional<Bytes> sealAes256Gcm(const Bytes& key, const Bytes& plaintext, const Bytes& associatedData);

// Opens nonce | ciphertext | tag; nothing when the key, the data or the tag do not match.
std::optional<Bytes> openAes256Gcm(const Bytes& key, const Bytes& sealed, const Bytes& associatedData);

}  // namespace quorvex
