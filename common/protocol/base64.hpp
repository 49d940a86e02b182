#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes.hpp"

namespace quorvex {

// Standard alphabet ("+", "/") with "=" padding.
std::string encodeBase64(const Bytes& bytes);

// Strict standard Base64: padded length, standard alphabet only, no white space,
// zero pad bits. Anything else gives nothing.
std::optional<Bytes> decodeBase64(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string encodeBase64Url(const Bytes& bytes);

// URL-safe Base64, padding optional; otherwise as strict as decodeBase64.
std::optional<Bytes> decodeBase64Url(std::string_view text);

}  // namespace quorvex
