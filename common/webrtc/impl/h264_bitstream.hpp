#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvex::webrtc::impl {

// Writes the bit fields of H.264 syntax (u(n), ue(v), se(v)) into a raw byte sequence payload.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count);  // the low `count` bits, first bit first
  void ue(std::uint32_t value);
  void se(std::int32_t value);
  void byteAlignWithZeros();
  bool aligned() const { return used_ == 0; }
  void byte(std::uint8_t value);  // only when aligned
  // The stop bit and the zeros after it.
  void trailingBits();
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int used_ = 0;  // bits used in the last byte
};

// Reads them; past the end every read gives nothing.
class BitReader {
 public:
  explicit BitReader(std::vector<std::uint8_t> rbsp) : rbsp_(std::move(rbsp)) {}
  std::optional<std::uint32_t> bits(int count);
  std::optional<std::uint32_t> ue();
  std::optional<std::int32_t> se();

 private:
  std::vector<std::uint8_t> rbsp_;
  std::size_t position_ = 0;  // in bits
};

// A NAL unit's payload with the emulation-prevention bytes removed, and put back.
std::vector<std::uint8_t> rbspOf(const std::uint8_t* payload, std::size_t size);
void appendEscaped(const std::vector<std::uint8_t>& rbsp, std::vector<std::uint8_t>& out);

// The NAL units of an Annex B stream: where each payload (after its header byte's start
// code) begins and ends.
struct NalUnit {
  const std::uint8_t* data;  // the header byte
  std::size_t size;
  int type() const { return data[0] & 0x1F; }
};
std::vector<NalUnit> nalUnitsOf(const std::vector<std::uint8_t>& annexB);

}  // namespace quorvex::webrtc::impl
