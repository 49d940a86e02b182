#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvex::webrtc::impl {

// The body (FCI) of a receiver estimate of the maximum bit rate, "REMB": an application-layer
// feedback message (RTCP PSFB, FMT 15) that browsers send and read. Layout: "REMB", the number
// of SSRCs, the rate as a 6-bit exponent and an 18-bit mantissa, then the SSRCs it is about.
std::vector<std::uint8_t> rembFci(std::uint64_t bitsPerSecond, const std::vector<std::uint32_t>& ssrcs);

// The rate a REMB body carries; none when the bytes are no REMB.
std::optional<std::uint64_t> parseRembFci(const std::uint8_t* data, std::size_t size);

}  // namespace quorvex::webrtc::impl
