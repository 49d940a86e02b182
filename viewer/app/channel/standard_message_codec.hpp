#pragma once

#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace quorvex::viewer::channel {

// The binary form of every value that may cross a method channel: null, booleans, integers
// (32-bit when they fit, else 64-bit), doubles, texts, lists and maps with text keys. Each
// value is a type byte followed by its payload; sizes are one byte below 254, else 254 and
// two bytes or 255 and four bytes, little-endian.
namespace standard_type {
inline constexpr std::uint8_t kNull = 0;
inline constexpr std::uint8_t kTrue = 1;
inline constexpr std::uint8_t kFalse = 2;
inline constexpr std::uint8_t kInt32 = 3;
inline constexpr std::uint8_t kInt64 = 4;
inline constexpr std::uint8_t kFloat64 = 6;
inline constexpr std::uint8_t kString = 7;
inline constexpr std::uint8_t kList = 12;
inline constexpr std::uint8_t kMap = 13;
}  // namespace standard_type

// Lists and maps deeper than this are refused both ways, so hostile bytes cannot exhaust the stack.
inline constexpr int kStandardCodecMaxDepth = 64;

// Appends the value; false (and `out` unchanged) for a value outside the set above, such as
// a byte array, an object pointer, a map with a non-text key or a nesting beyond the limit.
bool writeStandardValue(QByteArray& out, const QVariant& value);

// Reads values one after another from a byte array it does not own.
class StandardValueReader {
 public:
  explicit StandardValueReader(const QByteArray& bytes) : bytes_(bytes) {}

  // Nothing when the bytes at the read position are not a whole, well-formed value.
  // Integers read back as int (32-bit) or qlonglong, lists as QVariantList, maps as QVariantMap.
  std::optional<QVariant> readValue();
  std::optional<std::uint8_t> readByte();
  bool atEnd() const { return position_ == bytes_.size(); }

 private:
  std::optional<QVariant> readValueAtDepth(int depth);
  std::optional<std::uint32_t> readSize();
  bool readRaw(void* target, qsizetype length);

  const QByteArray& bytes_;
  qsizetype position_ = 0;
};

// One value as a whole message.
std::optional<QByteArray> encodeStandardMessage(const QVariant& value);
// Nothing for malformed bytes or bytes left over after the value.
std::optional<QVariant> decodeStandardMessage(const QByteArray& bytes);

}  // namespace quorvex::viewer::channel
