/*
 * Makes the random tokens, codes and ids given to clients, checks the forms a person may type, and
 * hashes secrets for storage. Everything random comes from secureRandomBytes, and the code makers
 * take care that turning bytes into symbols favours no symbol. The functions share no state, so
 * they can be called in any order.
 */
#include "relay/security/secret_tokens.hpp"

#include <cctype>

#include "common/protocol/base64.hpp"
#include "common/protocol/bytes.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/secure_random.hpp"

namespace quorvex::relay::secret_tokens {
namespace {

// Leaves out I, O, 0 and 1. The length must divide 256, or the modulo in newPairingCode would
// favour the first symbols.
constexpr std::string_view kPairingAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 symbols
constexpr std::string_view kPairingPrefix = "QX-";

}  // namespace

std::string newAccessToken() { return "qxa_" + encodeBase64Url(secureRandomBytes(32)); }

std::string newGrantToken() { return "qxg_" + encodeBase64Url(secureRandomBytes(32)); }

std::string newPairingCode() {
  const Bytes random = secureRandomBytes(12);
  std::string code(kPairingPrefix);
  for (std::size_t i = 0; i < random.size(); ++i) {
    if (i > 0 && i % 4 == 0) code.push_back('-');
    // Each symbol stands for 8 of the 256 byte values, so all 32 are equally likely; 12 symbols of
    // 5 bits give 60 bits.
    code.push_back(kPairingAlphabet[random[i] % kPairingAlphabet.size()]);
  }
  return code;
}

std::optional<std::string> normalizePairingCode(std::string_view typed) {
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
  // 17 is the prefix of 3, three groups of 4 and two dashes between them. A code typed without its
  // dashes is refused, not repaired.
  if (typed.size() != 17) return std::nullopt;
  std::string code;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[i])));
    const bool dash = i == 2 || i == 7 || i == 12;
    // Dashes sit at 2, 7 and 12, the prefix letters at 0 and 1, and the alphabet covers the rest.
    // "qx-abcd-efgh-jk23" becomes "QX-ABCD-EFGH-JK23", while a typed 0 or O gives nothing.
    if (dash ? c != '-' : (i < 2 ? c != kPairingPrefix[i] : kPairingAlphabet.find(c) == std::string_view::npos)) {
      return std::nullopt;
    }
    code.push_back(c);
  }
  return code;
}

std::string newShortCode() {
  // Rejection sampling keeps every code equally likely.
  while (true) {
    const Bytes random = secureRandomBytes(4);
    const std::uint32_t value = (std::uint32_t{random[0]} << 24) | (std::uint32_t{random[1]} << 16) |
                                (std::uint32_t{random[2]} << 8) | random[3];
    // 4,294,000,000 is the largest multiple of 1,000,000 within 32 bits. Keeping the 967,296
    // values from there up would make the low codes slightly more likely.
    if (value >= 4'294'000'000u) continue;
    std::string code = std::to_string(value % 1'000'000);
    // Restores leading zeros: 1,000,042 leaves 42, which becomes "000042".
    return std::string(6 - code.size(), '0') + code;
  }
}

bool isShortCode(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string newNonce() { return encodeBase64(secureRandomBytes(32)); }

std::string newId(std::string_view prefix) { return std::string(prefix) + toHexLower(secureRandomBytes(12)); }

// No salt goes in, so the same secret always gives the same text and can be looked up by its hash.
std::string hashSecret(std::string_view secret) { return toHexLower(sha256(secret)); }

}  // namespace quorvex::relay::secret_tokens
