#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::relay {

// An SVG picture of the QR code of `text` (error correction M, a quiet zone of four
// modules), or nothing when the text does not fit a QR code.
std::optional<std::string> qrCodeSvg(std::string_view text);

}  // namespace quorvex::relay
