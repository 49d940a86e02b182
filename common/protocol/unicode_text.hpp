#pragma once

#include <string_view>

namespace quorvex {

// Removes characters with the Unicode White_Space property (line breaks included) from
// both ends of UTF-8 text. Bytes that are not valid UTF-8 are left in place.
std::string_view trimUnicodeWhitespace(std::string_view utf8);

}  // namespace quorvex
