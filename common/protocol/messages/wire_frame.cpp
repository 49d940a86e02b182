#include "wire_frame.hpp"

#include <cstdint>
#include <exception>

namespace quorvex::protocol {
namespace {

// Counts bracket depth outside strings before parsing, so a deeply nested frame is refused
// without ever being built.
bool nestingWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

bool fitsFrameLimit(std::string_view payload, FrameLimit limit) {
  // A UTF-8 text never has fewer bytes than UTF-16 units, so short frames skip the count.
  if (payload.size() <= limit.maxLength) return true;
  if (limit.unit == LengthUnit::Utf8Bytes) return false;
  return utf16Length(payload) <= limit.maxLength;
}

std::optional<Json> readMessageObject(WireFrame frame, FrameLimit limit) {
  if (frame.binary) return std::nullopt;
  if (!fitsFrameLimit(frame.payload, limit)) return std::nullopt;
  if (!nestingWithin(frame.payload, kMaxJsonNesting)) return std::nullopt;
  try {
    Json parsed = Json::parse(frame.payload, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    if (!messageType(parsed)) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    // Only allocation failure can get here; a frame we cannot hold is dropped like any other.
    return std::nullopt;
  }
}

}  // namespace quorvex::protocol
