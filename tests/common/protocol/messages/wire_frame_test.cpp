/*
 * Checks two rules of frame reading: text length is counted in UTF-16 units, and readMessageObject
 * refuses JSON nested past kMaxJsonNesting.
 */
#include "common/protocol/messages/wire_frame.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvex::protocol {
namespace {

TEST(WireFrame, Utf16LengthCountsSurrogatePairs) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  // "a😀가" gives 1 + 2 + 1 = 4: only the emoji lies beyond U+FFFF and needs two units.
  const std::vector<Case> cases = {
      {"", 0}, {"abc", 3}, {"é", 1}, {"가나", 2}, {"😀", 2}, {"a😀가", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(WireFrame, NestingCountsOnlyBracketsOutsideText) {
  const std::string deepInText = R"({"type":"t","a":")" + std::string(100, '[') + R"("})";
  EXPECT_TRUE(readMessageObject(WireFrame{deepInText}, kHostUnlockedControlLimit));

  // The escaped quote does not end the text, so the four brackets after it add no depth.
  const std::string escapedQuote = R"({"type":"t","a":"\"[[[[","b":[[1]]})";
  EXPECT_TRUE(readMessageObject(WireFrame{escapedQuote}, kHostUnlockedControlLimit));

  std::string atLimit = R"({"type":"t","a":)";
  // The outer object is one level itself, so kMaxJsonNesting - 1 arrays inside it land exactly on
  // the limit.
  atLimit += std::string(kMaxJsonNesting - 1, '[') + std::string(kMaxJsonNesting - 1, ']') + "}";
  EXPECT_TRUE(readMessageObject(WireFrame{atLimit}, kHostUnlockedControlLimit));
  std::string overLimit = R"({"type":"t","a":)";
  overLimit += std::string(kMaxJsonNesting, '[') + std::string(kMaxJsonNesting, ']') + "}";
  EXPECT_FALSE(readMessageObject(WireFrame{overLimit}, kHostUnlockedControlLimit));
}

}  // namespace
}  // namespace quorvex::protocol
