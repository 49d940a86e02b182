/*
 * Turns variants into tagged bytes and back. Writing goes through appendValue, which picks the
 * type byte and payload from the variant's type; lists and maps call it again for their contents
 * with the depth raised by one. Reading mirrors this with a position that moves forward over the
 * bytes, and lengths are checked against the bytes left before they are used. A failed write is
 * undone by writeStandardValue, whereas a failed read leaves the position where it stopped.
 */
#include "standard_message_codec.hpp"

#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>
#include <cstring>
#include <limits>

namespace quorvex::viewer::channel {
namespace {

void appendRaw(QByteArray& out, const void* data, qsizetype length) {
  out.append(static_cast<const char*>(data), length);
}

template <typename Integer>
void appendLittleEndian(QByteArray& out, Integer value) {
  // Writes the lowest byte first whatever the host's byte order: the 16-bit value 0x0102 becomes
  // 02 01. Widening a negative number extends its sign, but only its own width is written, so -2
  // as qint32 becomes FE FF FF FF.
  for (std::size_t i = 0; i < sizeof(Integer); ++i) {
    out.append(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
  }
}

void appendSize(QByteArray& out, std::uint32_t size) {
  // First bytes 254 and 255 are markers, so 253 is the largest one-byte size. 254 is written as
  // 254, 254, 0 and 65536 as 255, 0, 0, 1, 0.
  if (size < 254) {
    out.append(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    out.append(static_cast<char>(254));
    appendLittleEndian(out, static_cast<std::uint16_t>(size));
  } else {
    out.append(static_cast<char>(255));
    appendLittleEndian(out, size);
  }
}

void appendInteger(QByteArray& out, qint64 value) {
  // The number decides the width, not the variant's type: a qlonglong holding 5 is written in 32
  // bits and reads back as int, while 2147483648 needs the 64-bit form.
  if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
    out.append(static_cast<char>(standard_type::kInt32));
    appendLittleEndian(out, static_cast<qint32>(value));
  } else {
    out.append(static_cast<char>(standard_type::kInt64));
    appendLittleEndian(out, value);
  }
}

bool appendValue(QByteArray& out, const QVariant& value, int depth);

bool appendList(QByteArray& out, const QVariantList& list, int depth) {
  out.append(static_cast<char>(standard_type::kList));
  appendSize(out, static_cast<std::uint32_t>(list.size()));
  for (const auto& element : list) {
    // What was written before a failing element stays in the buffer here; writeStandardValue cuts
    // it off.
    if (!appendValue(out, element, depth + 1)) return false;
  }
  return true;
}

// Serves QVariantMap and QVariantHash. A map is written in key order, a hash in no fixed order, so
// equal hashes may give different bytes.
template <typename Map>
bool appendMap(QByteArray& out, const Map& map, int depth) {
  out.append(static_cast<char>(standard_type::kMap));
  appendSize(out, static_cast<std::uint32_t>(map.size()));
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // The key is written as a full value with its own type byte, which lets the reader check that
    // it is text.
    if (!appendValue(out, QVariant(it.key()), depth + 1) || !appendValue(out, it.value(), depth + 1)) return false;
  }
  return true;
}

bool appendValue(QByteArray& out, const QVariant& value, int depth) {
  // The outermost value has depth 0. A number inside 64 nested lists sits at depth 64 and passes;
  // inside 65 it is refused.
  if (depth > kStandardCodecMaxDepth) return false;
  // A null QString is still a valid variant, so it does not end up here but is written as an empty
  // text.
  if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
    out.append(static_cast<char>(standard_type::kNull));
    return true;
  }
  switch (value.typeId()) {
    case QMetaType::Bool:
      out.append(static_cast<char>(value.toBool() ? standard_type::kTrue : standard_type::kFalse));
      return true;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
      appendInteger(out, value.toLongLong());
      return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong unsignedValue = value.toULongLong();
      // Values above the signed 64-bit maximum are refused, since the cast below would turn them
      // into negative numbers.
      if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return false;
      appendInteger(out, static_cast<qint64>(unsignedValue));
      return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      out.append(static_cast<char>(standard_type::kFloat64));
      const double number = value.toDouble();
      std::uint64_t bits = 0;
      // Copies the bit pattern rather than converting the number. A float has been widened to
      // double by now and reads back as double.
      std::memcpy(&bits, &number, sizeof bits);
      appendLittleEndian(out, bits);
      return true;
    }
    case QMetaType::QString: {
      // The size counts UTF-8 bytes, not characters: "é" is one character but has size 2.
      const QByteArray utf8 = value.toString().toUtf8();
      out.append(static_cast<char>(standard_type::kString));
      appendSize(out, static_cast<std::uint32_t>(utf8.size()));
      appendRaw(out, utf8.constData(), utf8.size());
      return true;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
      // A string list is written like any other list, so it reads back as a QVariantList of texts.
      return appendList(out, value.toList(), depth);
    case QMetaType::QVariantMap:
      return appendMap(out, value.toMap(), depth);
    case QMetaType::QVariantHash:
      return appendMap(out, value.toHash(), depth);
    default:
      return false;
  }
}

}  // namespace

bool writeStandardValue(QByteArray& out, const QVariant& value) {
  // A list can fail after several elements are already written. Cutting back to this size removes
  // them but keeps values that earlier calls put into the same buffer.
  const qsizetype sizeBefore = out.size();
  if (appendValue(out, value, 0)) return true;
  out.truncate(sizeBefore);
  return false;
}

std::optional<std::uint8_t> StandardValueReader::readByte() {
  if (position_ >= bytes_.size()) return std::nullopt;
  return static_cast<std::uint8_t>(bytes_.at(position_++));
}

bool StandardValueReader::readRaw(void* target, qsizetype length) {
  // Compares with the bytes left instead of adding length to the position, which cannot overflow
  // because the position never passes the end. On failure nothing is copied and the position
  // stays.
  if (length < 0 || bytes_.size() - position_ < length) return false;
  std::memcpy(target, bytes_.constData() + position_, static_cast<std::size_t>(length));
  position_ += length;
  return true;
}

std::optional<std::uint32_t> StandardValueReader::readSize() {
  const auto first = readByte();
  if (!first) return std::nullopt;
  // Reverses appendSize: 254, 0, 1 reads as 256. A longer form than needed, such as 254, 5, 0 for
  // 5, is accepted too.
  if (*first < 254) return *first;
  if (*first == 254) {
    std::uint8_t raw[2];
    if (!readRaw(raw, 2)) return std::nullopt;
    return static_cast<std::uint32_t>(raw[0] | (raw[1] << 8));
  }
  std::uint8_t raw[4];
  if (!readRaw(raw, 4)) return std::nullopt;
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
  // would run into the sign bit.
  return static_cast<std::uint32_t>(raw[0]) | (static_cast<std::uint32_t>(raw[1]) << 8) |
         (static_cast<std::uint32_t>(raw[2]) << 16) | (static_cast<std::uint32_t>(raw[3]) << 24);
}

std::optional<QVariant> StandardValueReader::readValue() { return readValueAtDepth(0); }

std::optional<QVariant> StandardValueReader::readValueAtDepth(int depth) {
  if (depth > kStandardCodecMaxDepth) return std::nullopt;
  const auto type = readByte();
  if (!type) return std::nullopt;
  switch (*type) {
    case standard_type::kNull:
      return QVariant();
    case standard_type::kTrue:
      return QVariant(true);
    case standard_type::kFalse:
      return QVariant(false);
    case standard_type::kInt32: {
      std::uint8_t raw[4];
      if (!readRaw(raw, 4)) return std::nullopt;
      const std::uint32_t bits = static_cast<std::uint32_t>(raw[0]) | (static_cast<std::uint32_t>(raw[1]) << 8) |
                                 (static_cast<std::uint32_t>(raw[2]) << 16) |
                                 (static_cast<std::uint32_t>(raw[3]) << 24);
      // Going through the signed 32-bit type restores the sign: FE FF FF FF comes back as -2.
      return QVariant(static_cast<int>(static_cast<std::int32_t>(bits)));
    }
    case standard_type::kInt64:
    case standard_type::kFloat64: {
      std::uint8_t raw[8];
      if (!readRaw(raw, 8)) return std::nullopt;
      std::uint64_t bits = 0;
      // Starts from the last byte because the highest one is stored last. Integers and doubles
      // share this step and differ only in how the 64 bits are then read.
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | raw[i];
      if (*type == standard_type::kInt64) return QVariant(static_cast<qlonglong>(bits));
      double number = 0;
      std::memcpy(&number, &bits, sizeof number);
      return QVariant(number);
    }
    case standard_type::kString: {
      const auto size = readSize();
      if (!size || bytes_.size() - position_ < static_cast<qsizetype>(*size)) return std::nullopt;
      // Makes its own copy, so the text does not depend on the byte array afterwards. Invalid
      // UTF-8 does not fail the read; Qt puts replacement characters in its place.
      const QString text = QString::fromUtf8(bytes_.constData() + position_, static_cast<qsizetype>(*size));
      position_ += static_cast<qsizetype>(*size);
      return QVariant(text);
    }
    case standard_type::kList: {
      const auto size = readSize();
      // Every element takes at least one byte, so a larger count is a lie; refusing it early
      // keeps a hostile count from reserving memory.
      if (!size || bytes_.size() - position_ < static_cast<qsizetype>(*size)) return std::nullopt;
      QVariantList list;
      list.reserve(static_cast<qsizetype>(*size));
      for (std::uint32_t i = 0; i < *size; ++i) {
        auto element = readValueAtDepth(depth + 1);
        if (!element) return std::nullopt;
        list.append(std::move(*element));
      }
      return QVariant(list);
    }
    case standard_type::kMap: {
      const auto size = readSize();
      // An entry takes at least two bytes, one each for key and value, so with 9 bytes left a
      // count above 4 is refused. Halving the remainder avoids doubling the count.
      if (!size || (bytes_.size() - position_) / 2 < static_cast<qsizetype>(*size)) return std::nullopt;
      QVariantMap map;
      for (std::uint32_t i = 0; i < *size; ++i) {
        auto key = readValueAtDepth(depth + 1);
        if (!key || key->typeId() != QMetaType::QString) return std::nullopt;
        auto entry = readValueAtDepth(depth + 1);
        if (!entry) return std::nullopt;
        // A repeated key replaces the earlier entry, so the map can end up with fewer entries than
        // the count announced.
        map.insert(key->toString(), std::move(*entry));
      }
      return QVariant(map);
    }
    default:
      return std::nullopt;
  }
}

std::optional<QByteArray> encodeStandardMessage(const QVariant& value) {
  QByteArray out;
  if (!writeStandardValue(out, value)) return std::nullopt;
  return out;
}

std::optional<QVariant> decodeStandardMessage(const QByteArray& bytes) {
  StandardValueReader reader(bytes);
  auto value = reader.readValue();
  if (!value || !reader.atEnd()) return std::nullopt;
  return value;
}

}  // namespace quorvex::viewer::channel
