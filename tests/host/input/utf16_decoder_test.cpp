#include "host/input/utf16_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::host {
namespace {

TEST(Utf16DecoderTest, JoinsSurrogatePairsAcrossPiecesAndDropsLoneHalves) {
  struct Case {
    std::string text;
    std::vector<std::u16string> pieces;
    std::u32string codePoints;
  };
  const std::vector<Case> cases{
      {"plain and Hangul", {u"a한"}, U"a한"},
      {"a pair in one piece", {u"😀"}, U"😀"},
      {"a pair split between pieces", {u"x\xD83D", u"\xDE00y"}, U"x😀y"},
      {"a lone low half", {u"\xDE00z"}, U"z"},
      {"a high half followed by no low one", {u"\xD83Dq"}, U"q"},
  };
  for (const Case& c : cases) {
    Utf16Decoder decoder;
    std::u32string out;
    for (const auto& piece : c.pieces) decoder.feed(piece, [&](char32_t codePoint) { out.push_back(codePoint); });
    EXPECT_EQ(out, c.codePoints) << c.text;
  }
}

}  // namespace
}  // namespace quorvex::host
