/*
 * Turns bytes into lowercase hex, high nibble first, and erases secrets in byte buffers or strings
 * by overwriting them before they are emptied.
 */
#include "bytes.hpp"

#include <openssl/crypto.h>

namespace quorvex {

std::string toHexLower(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

void wipe(Bytes& bytes) {
  // Unlike a plain memset, this overwrite is not optimised away.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace quorvex
