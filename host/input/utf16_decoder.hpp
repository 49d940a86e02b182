#pragma once

#include <string_view>

namespace quorvex::host {

// Text arrives in UTF-16 pieces, and a character outside the basic plane may be split across
// two of them: its high surrogate waits for the low one of the next piece. A half without its
// partner is dropped.
class Utf16Decoder {
 public:
  template <typename OnCodePoint>
  void feed(std::u16string_view units, OnCodePoint&& onCodePoint) {
    for (const char16_t unit : units) {
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        pendingHighSurrogate_ = unit;
        continue;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (pendingHighSurrogate_ != 0) {
          onCodePoint(0x10000 + ((static_cast<char32_t>(pendingHighSurrogate_) - 0xD800) << 10) + (unit - 0xDC00));
        }
        pendingHighSurrogate_ = 0;
        continue;
      }
      pendingHighSurrogate_ = 0;
      onCodePoint(static_cast<char32_t>(unit));
    }
  }
  void reset() { pendingHighSurrogate_ = 0; }

 private:
  char16_t pendingHighSurrogate_ = 0;
};

}  // namespace quorvex::host
