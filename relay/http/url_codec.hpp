#pragma once

#include <string>
#include <string_view>

namespace quorvex::relay {

// "%XX" and "+" decoding of query strings and form bodies; malformed escapes stay as typed.
std::string percentDecode(std::string_view text);

// The decoded value of `name` in "a=1&b=2" (a query string or a form body); empty when absent.
std::string formValue(std::string_view encoded, std::string_view name);

// The value of `name` in the query part of a request target.
std::string queryValue(std::string_view target, std::string_view name);

std::string_view pathOf(std::string_view target);

std::string htmlEscape(std::string_view text);

}  // namespace quorvex::relay
