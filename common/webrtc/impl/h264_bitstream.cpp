/*
 * Writes and reads H.264 bit fields, adds and removes emulation-prevention bytes, and splits Annex
 * B streams into NAL units. To read a unit, find it with nalUnitsOf, pass the bytes after its
 * header through rbspOf and give the result to a BitReader; writing runs the other way, from
 * BitWriter through appendEscaped.
 */
#include "common/webrtc/impl/h264_bitstream.hpp"

namespace quorvex::webrtc::impl {

void BitWriter::bits(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (used_ == 0) bytes_.push_back(0);
    if ((value >> i) & 1U) bytes_.back() |= std::uint8_t(0x80 >> used_);
    used_ = (used_ + 1) % 8;
  }
}

// Exp-Golomb: the value plus one in binary, after as many zeros as it has bits beyond the first. 4
// becomes 5, binary 101, written as 00101. The sum can need 33 bits, hence the 64-bit type and the
// writing bit by bit.
void BitWriter::ue(std::uint32_t value) {
  const std::uint64_t coded = std::uint64_t(value) + 1;
  int length = 0;
  while ((coded >> length) > 1) ++length;
  bits(0, length);
  for (int i = length; i >= 0; --i) bits(std::uint32_t((coded >> i) & 1U), 1);
}

void BitWriter::se(std::int32_t value) {
  // Positive values take the odd codes and the others the even ones: 1, -1, 2, -2 become 1, 2, 3,
  // 4.
  ue(value > 0 ? std::uint32_t(value) * 2 - 1 : std::uint32_t(-std::int64_t(value)) * 2);
}

void BitWriter::byteAlignWithZeros() {
  if (used_ != 0) bits(0, 8 - used_);
}

void BitWriter::byte(std::uint8_t value) { bytes_.push_back(value); }

void BitWriter::trailingBits() {
  bits(1, 1);
  byteAlignWithZeros();
}

std::optional<std::uint32_t> BitReader::bits(int count) {
  // A read that does not fit whole is refused before the position moves.
  if (count > 32 || position_ + std::size_t(count) > rbsp_.size() * 8) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i, ++position_) {
    value = (value << 1) | ((rbsp_[position_ / 8] >> (7 - position_ % 8)) & 1U);
  }
  return value;
}

std::optional<std::uint32_t> BitReader::ue() {
  int zeros = 0;
  while (true) {
    auto bit = bits(1);
    if (!bit) return std::nullopt;
    if (*bit == 1) break;
    // With at most 31 zeros the result still fits in 32 bits.
    if (++zeros > 31) return std::nullopt;
  }
  auto rest = bits(zeros);
  if (!rest) return std::nullopt;
  return std::uint32_t((std::uint64_t(1) << zeros) - 1 + *rest);
}

std::optional<std::int32_t> BitReader::se() {
  auto coded = ue();
  if (!coded) return std::nullopt;
  return *coded % 2 == 1 ? std::int32_t((*coded + 1) / 2) : -std::int32_t(*coded / 2);
}

std::vector<std::uint8_t> rbspOf(const std::uint8_t* payload, std::size_t size) {
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && payload[i] == 3) {
      // The count restarts after a dropped byte, so 00 00 03 00 00 03 yields four zeros.
      zeros = 0;
      continue;
    }
    zeros = payload[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(payload[i]);
  }
  return rbsp;
}

void appendEscaped(const std::vector<std::uint8_t>& rbsp, std::vector<std::uint8_t>& out) {
  int zeros = 0;
  for (std::uint8_t value : rbsp) {
    // After two zeros, a byte up to 3 could pass for a start code or an escape, so 00 00 01 goes
    // out as 00 00 03 01.
    if (zeros >= 2 && value <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(value);
    zeros = value == 0 ? zeros + 1 : 0;
  }
}

// The units point into `annexB` and hold only while that vector lives unchanged. Bytes before the
// first start code are ignored.
std::vector<NalUnit> nalUnitsOf(const std::vector<std::uint8_t>& annexB) {
  std::vector<NalUnit> units;
  const std::size_t size = annexB.size();
  std::size_t start = std::size_t(-1);
  for (std::size_t i = 0; i + 2 < size; ++i) {
    if (annexB[i] != 0 || annexB[i + 1] != 0 || annexB[i + 2] != 1) continue;
    if (start != std::size_t(-1)) {
      std::size_t end = i;
      while (end > start && annexB[end - 1] == 0) --end;  // the zero of a four-byte start code
      units.push_back({annexB.data() + start, end - start});
    }
    start = i + 3;
    i += 2;
  }
  if (start != std::size_t(-1) && start < size) units.push_back({annexB.data() + start, size - start});
  return units;
}

}  // namespace quorvex::webrtc::impl
