/*
 * Decodes and splits URL text and escapes text for HTML. queryValue() cuts off the path and leaves
 * the rest to formValue(), so queries and form bodies follow the same rules.
 */
#include "relay/http/url_codec.hpp"

namespace quorvex::relay {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" and "%zz"
    // are copied as they are.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

std::string formValue(std::string_view encoded, std::string_view name) {
  while (!encoded.empty()) {
    const auto amp = encoded.find('&');
    const std::string_view pair = encoded.substr(0, amp);
    const auto eq = pair.find('=');
    // Pairs are split before decoding, so an encoded "%26" inside a value does not end it. The
    // first match wins: "a=1&a=2" gives "1".
    if (percentDecode(pair.substr(0, eq)) == name) {
      // A bare name without "=" gives the same empty string as a missing one.
      return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    encoded.remove_prefix(amp + 1);
  }
  return {};
}

std::string queryValue(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  return formValue(target.substr(question + 1), name);
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// One pass over the input, so the "&" of an entity just written is not escaped again. Both quote
// marks are covered, which makes the result fit for attribute values.
std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace quorvex::relay
