/*
 * Trims by narrowing a view: code points are decoded one by one at the front, then at the back,
 * until one is not white space or does not decode. Nothing is copied, so the result is valid only
 * as long as the caller's text.
 */
#include "unicode_text.hpp"

#include <cstdint>

namespace quorvex {
namespace {

bool isWhiteSpace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `at`; length 0 when the bytes are not UTF-8.
std::uint32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  length = 0;
  if (need == 0 || at + need > text.size()) return 0;
  // The mask keeps the lead byte's payload bits. For E3 80 80, need is 3 and the mask 0x0F, so c
  // goes 0x3, 0xC0, 0x3000.
  std::uint32_t c = need == 1 ? lead : lead & (0x7F >> need);
  for (std::size_t k = 1; k < need; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  length = need;
  return c;
}

}  // namespace

std::string_view trimUnicodeWhitespace(std::string_view utf8) {
  std::size_t length = 0;
  while (!utf8.empty()) {
    const std::uint32_t c = decodeAt(utf8, 0, length);
    if (length == 0 || !isWhiteSpace(c)) break;
    utf8.remove_prefix(length);
  }
  while (!utf8.empty()) {
    // Walk back to the start of the last code point.
    std::size_t start = utf8.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 && utf8.size() - start < 4) --start;
    const std::uint32_t c = decodeAt(utf8, start, length);
    // The code point must end exactly at the end of the text. With a space and a stray 0x80 it
    // ends one byte short, so trimming stops.
    if (length == 0 || start + length != utf8.size() || !isWhiteSpace(c)) break;
    utf8.remove_suffix(length);
  }
  return utf8;
}

}  // namespace quorvex
