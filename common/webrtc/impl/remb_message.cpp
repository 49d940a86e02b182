/*
 * Converts a bit rate and its SSRCs to the REMB body and reads the rate back. Both directions use
 * the same eight-byte head, followed by four big-endian bytes per SSRC.
 */
#include "common/webrtc/impl/remb_message.hpp"

#include <algorithm>

namespace quorvex::webrtc::impl {
namespace {

constexpr std::uint8_t kRembTag[4] = {'R', 'E', 'M', 'B'};
constexpr std::uint64_t kMantissaLimit = 1u << 18;

}  // namespace

std::vector<std::uint8_t> rembFci(std::uint64_t bitsPerSecond, const std::vector<std::uint32_t>& ssrcs) {
  // Rates too large for 18 bits keep their top bits: the estimate rounds down, never up.
  std::uint8_t exponent = 0;
  std::uint64_t mantissa = bitsPerSecond;
  // For example, 2,000,001 is halved three times to mantissa 250,000 with exponent 3, which reads
  // back as 2,000,000.
  while (mantissa >= kMantissaLimit && exponent < 63) {
    mantissa >>= 1;
    ++exponent;
  }
  // The count has one byte, so SSRCs after the 255th are left out and the count still matches the
  // list.
  const auto count = std::uint8_t(std::min<std::size_t>(ssrcs.size(), 255));
  std::vector<std::uint8_t> fci(kRembTag, kRembTag + 4);
  fci.push_back(count);
  fci.push_back(std::uint8_t(exponent << 2 | ((mantissa >> 16) & 0x3)));
  fci.push_back(std::uint8_t(mantissa >> 8));
  fci.push_back(std::uint8_t(mantissa));
  for (std::size_t i = 0; i < count; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) fci.push_back(std::uint8_t(ssrcs[i] >> shift));
  }
  return fci;
}

std::optional<std::uint64_t> parseRembFci(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 8 || !std::equal(kRembTag, kRembTag + 4, data)) return std::nullopt;
  const std::size_t count = data[4];
  // The announced SSRCs must fit: a count of 1 needs 12 bytes. Extra bytes at the end are
  // accepted.
  if (size < 8 + 4 * count) return std::nullopt;
  const unsigned exponent = data[5] >> 2;
  const std::uint64_t mantissa = std::uint64_t(data[5] & 0x3) << 16 | std::uint64_t(data[6]) << 8 | data[7];
  // A rate beyond 64 bits says "no limit" as well as any.
  if (mantissa != 0 && exponent >= 64 - 18) return UINT64_MAX;
  return mantissa << exponent;
}

}  // namespace quorvex::webrtc::impl
