#pragma once

#include <optional>
#include <string_view>

#include "bytes.hpp"

namespace quorvex {

inline constexpr std::size_t kEd25519SeedBytes = 32;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// Pure Ed25519 (RFC 8032) on raw 32-byte seeds and public keys.
Bytes generateEd25519Seed();

// Nothing when the seed is not 32 bytes.
std::optional<Bytes> ed25519PublicKeyFromSeed(const Bytes& seed);

// Nothing when the seed is not 32 bytes.
std::optional<Bytes> ed25519Sign(const Bytes& seed, std::string_view message);

// False for a key or signature of the wrong length, a key the library refuses, or a bad signature.
bool ed25519Verify(const Bytes& publicKey, std::string_view message, const Bytes& signature);

}  // namespace quorvex
