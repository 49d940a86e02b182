#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"

namespace quorvex {
namespace {

struct Vector {
  std::string plain;
  std::string standard;
  std::string urlSafe;
};

// RFC 4648 section 10, plus bytes that differ between the two alphabets.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(encodeBase64(bytesOf(v.plain)), v.standard);
    EXPECT_EQ(encodeBase64Url(bytesOf(v.plain)), v.urlSafe);
    EXPECT_EQ(decodeBase64(v.standard), bytesOf(v.plain)) << v.standard;
    EXPECT_EQ(decodeBase64Url(v.urlSafe), bytesOf(v.plain)) << v.urlSafe;
  }
}

TEST(Base64, StrictDecoderRefusesAnythingNonCanonical) {
  const char* kRefused[] = {
      "Zg",         // padding missing
      "Zg=",        // padding short
      "Zg===",      // too much padding
      "Z===",       // a lone symbol
      "Zm 9v",      // white space
      "Zm9v\n",     // line break
      "Zm=v",       // padding in the middle
      "-_-_",       // URL-safe alphabet
      "Zh==",       // non-zero pad bits
      "Zm9=",       // non-zero pad bits
      "Zm9v====",   // a whole group of padding
      "\xc3\xa9===",  // non-ASCII
  };
  for (const char* text : kRefused) EXPECT_FALSE(decodeBase64(text).has_value()) << text;
}

TEST(Base64, UrlSafeDecoderTakesPaddingButNotTheStandardAlphabet) {
  EXPECT_EQ(decodeBase64Url("Zg=="), bytesOf("f"));
  EXPECT_FALSE(decodeBase64Url("+/+/").has_value());
  EXPECT_FALSE(decodeBase64Url("Z").has_value());
}

TEST(Base64, ThirtyTwoBytesAreFortyThreeUrlSafeCharacters) {
  EXPECT_EQ(encodeBase64Url(Bytes(32, 0xff)).size(), 43u);
  EXPECT_EQ(encodeBase64(Bytes(32, 0xff)).size(), 44u);
}

}  // namespace
}  // namespace quorvex
