#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "framing_limits.hpp"
#include "json_fields.hpp"

namespace quorvex::protocol {

// One received WebSocket frame or data-channel message, as the transport hands it over.
struct WireFrame {
  std::string_view payload;
  bool binary = false;
};

// UTF-16 code units of UTF-8 text (what the viewer's toolkit counts as characters).
std::size_t utf16Length(std::string_view utf8);

bool fitsFrameLimit(std::string_view payload, FrameLimit limit);

// The common intake of both catalogues: binary frames, frames over the limit, text that is
// not a JSON object, objects nested deeper than kMaxJsonNesting and objects without a text
// "type" give nothing. Never throws.
std::optional<Json> readMessageObject(WireFrame frame, FrameLimit limit);

}  // namespace quorvex::protocol
