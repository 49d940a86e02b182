#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string toHexLower(const Bytes& bytes);

// Overwrites secret material before the memory is released.
void wipe(Bytes& bytes);
void wipe(std::string& text);

}  // namespace quorvex
