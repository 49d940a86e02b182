#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "relay/relay_settings.hpp"

namespace quorvex::relay {

// A text member no longer than `limit` bytes; nothing when absent, of another type or too long.
std::optional<std::string> bodyText(const nlohmann::json& body, const char* key, std::size_t limit = kShortTextLimit);

std::string trimAscii(std::string_view text);
std::string lowerAscii(std::string text);
// Cuts overlong text at a character boundary instead of refusing it.
std::string truncateUtf8(std::string text, std::size_t limit);
// "%XX" for everything but unreserved characters.
std::string urlEncode(std::string_view text);
// "2026-05-20T10:00:00Z".
std::string isoTime(std::int64_t unixSeconds);
// A bounded id as clients send them: not empty, at most the short-text limit.
bool boundedId(const std::string& value);

}  // namespace quorvex::relay
