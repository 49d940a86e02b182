/*
 * Converts between bytes and Base64 text in the standard and the URL alphabet. One encoder and one
 * decoder serve both, given the alphabet or its reverse table, while the public functions settle
 * the padding rules. Decoding is strict: it gives nothing for foreign characters, impossible
 * lengths or leftover bits that are not zero.
 */
#include "base64.hpp"

#include <array>

namespace quorvex {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const Bytes& bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become four 6-bit indexes: "Man" is 0x4D616E, which splits into 19, 22, 5 and
    // 46, or "TWFu".
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    out.push_back(alphabet[(group >> 6) & 63]);
    out.push_back(alphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two symbols, the second with four zero bits at its end: "M" gives 19 and 16,
    // or "TQ==".
    const std::uint32_t group = bytes[i] << 16;
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    out.push_back(alphabet[(group >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

std::array<int, 256> reverseTable(std::string_view alphabet) {
  std::array<int, 256> table{};
  // Zero is a valid value, so -1 marks characters outside the alphabet.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

// Decodes unpadded symbols; rejects a lone trailing symbol and non-zero pad bits.
std::optional<Bytes> decodeSymbols(std::string_view text, const std::array<int, 256>& table) {
  // One leftover symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    // The buffer is never cleared; old bits fall off the top, and only the lowest `bits` bits are
    // still unread.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  // Each byte string thus has one unpadded spelling: "TQ" decodes to "M", but "TR" leaves 0001
  // over and is refused.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string_view stripPadding(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return text.substr(0, text.size() - padding);
}

}  // namespace

std::string encodeBase64(const Bytes& bytes) { return encode(bytes, kStandardAlphabet, true); }

std::string encodeBase64Url(const Bytes& bytes) { return encode(bytes, kUrlAlphabet, false); }

std::optional<Bytes> decodeBase64(std::string_view text) {
  static const auto table = reverseTable(kStandardAlphabet);
  // The standard form must be padded to full groups, so "TQ" is refused here though
  // decodeBase64Url accepts it.
  if (text.size() % 4 != 0) return std::nullopt;
  const std::string_view symbols = stripPadding(text);
  // Padding may only complete the last group; "A===" and "AB=C" are refused by the table.
  if (text.size() - symbols.size() > 0 && symbols.size() % 4 == 0) return std::nullopt;
  return decodeSymbols(symbols, table);
}

std::optional<Bytes> decodeBase64Url(std::string_view text) {
  static const auto table = reverseTable(kUrlAlphabet);
  std::string_view symbols = text;
  // Padding is optional here but must be complete: "TQ=" has length 3, keeps its "=" and fails in
  // the table.
  if (text.size() % 4 == 0) {
    symbols = stripPadding(text);
    if (text.size() - symbols.size() > 0 && symbols.size() % 4 == 0) return std::nullopt;
  }
  return decodeSymbols(symbols, table);
}

}  // namespace quorvex
