#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bytes.hpp"

namespace quorvex {

Bytes sha256(const Bytes& data);
Bytes sha256(std::string_view data);

Bytes hmacSha256(const Bytes& key, const Bytes& data);

// RFC 5869 with SHA-256; nothing when the library refuses the parameters.
std::optional<Bytes> hkdfSha256(const Bytes& inputKeyMaterial, const Bytes& salt, const Bytes& info,
                                std::size_t length);

// RFC 8018 PBKDF2 with HMAC-SHA-256; nothing when iterations < 1.
std::optional<Bytes> pbkdf2HmacSha256(const Bytes& password, const Bytes& salt, std::int64_t iterations,
                                      std::size_t length);

// Compares every byte, whatever the first difference, so timing tells nothing about where it is.
bool constantTimeEquals(const Bytes& a, const Bytes& b);

}  // namespace quorvex
