#include <gtest/gtest.h>

#include "common/protocol/unicode_text.hpp"

namespace quorvex {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
  const std::pair<std::string, std::string> kCases[] = {
      {"123456", "123456"},
      {"  123456 \n", "123456"},
      {"\t\r\n123456\r\n", "123456"},
      {"\xc2\xa0" "123456" "\xe3\x80\x80", "123456"},  // no-break space, ideographic space
      {"\xe2\x80\xa8" "12 34" "\xc2\x85", "12 34"},     // line separator, NEL; inner space kept
      {"   ", ""},
      {"", ""},
      {"\xff 1 \xff", "\xff 1 \xff"},  // invalid UTF-8 is left alone
      {"\xea\xb0\x80 ", "\xea\xb0\x80"},  // Hangul stays
  };
  for (const auto& [input, expected] : kCases) EXPECT_EQ(trimUnicodeWhitespace(input), expected) << input;
}

}  // namespace
}  // namespace quorvex
