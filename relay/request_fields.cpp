/*
 * Helpers that bound, clean and format text; the limits count bytes, not characters.
 */
#include "relay/request_fields.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "common/protocol/messages/json_fields.hpp"

namespace quorvex::relay {

std::optional<std::string> bodyText(const nlohmann::json& body, const char* key, std::size_t limit) {
  auto value = protocol::textField(body, key);
  if (!value || value->size() > limit) return std::nullopt;
  return value;
}

std::string trimAscii(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string truncateUtf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split. With two
  // three-byte characters and a limit of 4, byte 4 continues the second one, so end falls to 3 and
  // one whole character remains.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // The two halves of the byte pick the digits: a space, 0x20, gives "%20". A multi-byte
      // character is encoded byte by byte.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string isoTime(std::int64_t unixSeconds) {
  std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  // gmtime_r fills the local struct, so threads do not share the static one of gmtime.
  gmtime_r(&time, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

bool boundedId(const std::string& value) { return !value.empty() && value.size() <= kShortTextLimit; }

}  // namespace quorvex::relay
