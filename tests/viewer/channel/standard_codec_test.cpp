// The value and method codecs of the desktop window channel: what crosses, what is refused,
// and that malformed bytes never crash or half-decode.
#include <gtest/gtest.h>

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <limits>

#include "viewer/app/channel/standard_message_codec.hpp"
#include "viewer/app/channel/standard_method_codec.hpp"

namespace quorvex::viewer::channel {
namespace {

// The values arrive as ints because a braced 254 or 0xFF would be a narrowing error for a signed
// char. The cast keeps the low eight bits, so 254 becomes the byte 0xFE.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int value : values) out.append(static_cast<char>(value));
  return out;
}

// A failure comes back as a marker text and not as an empty QVariant, because an empty QVariant is
// the correct result for null. Without the markers a refused null would pass as a carried one.
QVariant roundTrip(const QVariant& value) {
  const auto encoded = encodeStandardMessage(value);
  if (!encoded) return QVariant::fromValue(QStringLiteral("<refused>"));
  const auto decoded = decodeStandardMessage(*encoded);
  if (!decoded) return QVariant::fromValue(QStringLiteral("<undecodable>"));
  return *decoded;
}

TEST(StandardMessageCodec, CarriesEveryValueKindOfTheChannel) {
  const QString longText(300, QChar(u'가'));  // 900 UTF-8 bytes: the two-byte size form
  const struct {
    const char* name;
    QVariant value;
  } cases[] = {
      {"null", QVariant()},
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"negative int", -56},
      {"int32 max", std::numeric_limits<qint32>::max()},
      {"int32 min", std::numeric_limits<qint32>::min()},
      {"int64", QVariant::fromValue<qlonglong>(1LL << 40)},
      {"int64 min", QVariant::fromValue<qlonglong>(std::numeric_limits<qint64>::min())},
      {"double", 1267.2},
      {"empty text", QString()},
      {"Korean text", QStringLiteral("원격 컴퓨터로 보낼 파일 선택 (P2P 직접 전송)")},
      {"long text", longText},
      {"list", QVariantList{1, QStringLiteral("a"), QVariant(), false}},
      {"map", QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", false}}},
      {"nested", QVariantMap{{"paths", QVariantList{QStringLiteral("/tmp/a b"), QStringLiteral("/tmp/ç")}},
                             {"inner", QVariantMap{{"keyCode", 110}}}}},
  };
  for (const auto& c : cases) {
    const QVariant back = roundTrip(c.value);
    // Integers are compared by number, because the width on the wire follows the value: a
    // qlonglong that fits 32 bits comes back as an Int.
    if (c.value.typeId() == QMetaType::LongLong || c.value.typeId() == QMetaType::Int) {
      EXPECT_EQ(back.toLongLong(), c.value.toLongLong()) << c.name;
    } else {
      EXPECT_EQ(back, c.value) << c.name;
    }
  }
}

TEST(StandardMessageCodec, WritesSmallIntegersAsThirtyTwoBitsAndLargeOnesAsSixtyFour) {
  EXPECT_EQ(*encodeStandardMessage(5), bytes({3, 5, 0, 0, 0}));
  // The lowest byte comes first after the type byte. 1 << 32 is one above what four bytes can
  // hold, so its single set bit falls in the fifth of the eight value bytes.
  EXPECT_EQ(*encodeStandardMessage(QVariant::fromValue<qlonglong>(1LL << 32)), bytes({4, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(roundTrip(QVariant::fromValue<qlonglong>(7)).typeId(), QMetaType::Int);
}

TEST(StandardMessageCodec, SizesUseOneThreeOrFiveBytes) {
  // 253 is the largest length that fits the one-byte form, since 254 and 255 in that place
  // announce a longer length.
  EXPECT_EQ(encodeStandardMessage(QString(253, 'x'))->left(2), bytes({7, 253}));
  // A length of 254 needs the marker 254 followed by two bytes, low byte first: 254, 0.
  EXPECT_EQ(encodeStandardMessage(QString(254, 'x'))->left(4), bytes({7, 254, 254, 0}));
  // 70000 is 0x11170, too large for two bytes, so the marker 255 is followed by four: 0x70, 0x11,
  // 0x01, 0.
  EXPECT_EQ(encodeStandardMessage(QString(70000, 'x'))->left(6), bytes({7, 255, 0x70, 0x11, 0x01, 0}));
  EXPECT_EQ(roundTrip(QString(70000, 'x')).toString().size(), 70000);
}

TEST(StandardMessageCodec, RefusesValuesOutsideTheSet) {
  QObject object;
  QVariant deep = 1;
  // The loop runs one time more than the limit. With a limit of 3 it would wrap the number in four
  // lists, one level too many.
  for (int i = 0; i <= kStandardCodecMaxDepth; ++i) deep = QVariantList{deep};
  const struct {
    const char* name;
    QVariant value;
  } cases[] = {
      {"bytes", QByteArray("raw")},
      {"object pointer", QVariant::fromValue(&object)},
      {"unsigned beyond int64", QVariant::fromValue<qulonglong>(std::numeric_limits<qulonglong>::max())},
      {"nested inside a map", QVariantMap{{"ok", 1}, {"bad", QByteArray("raw")}}},
      {"too deep", deep},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(encodeStandardMessage(c.value)) << c.name;
    // The output starts non-empty so that leftovers and lost contents would both show. This
    // matters most for the map and the deep list, where the refused part sits inside a container
    // that is itself allowed.
    QByteArray out("prefix");
    EXPECT_FALSE(writeStandardValue(out, c.value)) << c.name;
    EXPECT_EQ(out, QByteArray("prefix")) << c.name << ": a refused value leaves nothing behind";
  }
}

TEST(StandardMessageCodec, MalformedBytesDecodeToNothing) {
  QByteArray deep;
  // Each pair 12, 1 opens a list of one element, and the final 0 is the null in the innermost
  // list. The bytes are complete and well formed, so depth is the one reason to refuse them.
  for (int i = 0; i <= kStandardCodecMaxDepth + 1; ++i) deep.append(bytes({12, 1}));
  deep.append(bytes({0}));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", {}},
      {"unknown type", bytes({99})},
      {"short int32", bytes({3, 1, 2})},
      {"short int64", bytes({4, 1, 2, 3, 4})},
      {"text longer than the bytes", bytes({7, 5, 'a', 'b'})},
      {"size prefix cut off", bytes({7, 254, 1})},
      {"list count larger than the bytes", bytes({12, 255, 0xFF, 0xFF, 0xFF, 0x7F, 0})},
      {"map with a number key", bytes({13, 1, 3, 1, 0, 0, 0, 0})},
      {"map cut after its key", bytes({13, 1, 7, 1, 'a'})},
      {"bytes after the value", bytes({0, 0})},
      {"nested too deep", deep},
  };
  // The oversized list claims 0x7FFFFFFF elements with one byte left, so a count must not be
  // believed before the elements are read. The map with a number key is otherwise complete: key 1
  // as an int32, then a null value.
  for (const auto& c : cases) EXPECT_FALSE(decodeStandardMessage(c.bytes)) << c.name;
}

TEST(StandardMethodCodec, CallsCarryTheNameAndArguments) {
  const MethodCall call{QStringLiteral("setRemoteCanvasActive"), QVariantMap{{"active", true}}};
  const auto decoded = decodeMethodCall(*encodeMethodCall(call));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method, call.method);
  EXPECT_EQ(decoded->arguments, call.arguments);

  EXPECT_FALSE(encodeMethodCall({QStringLiteral("x"), QByteArray("raw")}));
  // A call is two values in a row, the name and then the arguments. These bytes hold the int32 1
  // and a null, so the name's type is all that is wrong.
  EXPECT_FALSE(decodeMethodCall(bytes({3, 1, 0, 0, 0, 0}))) << "a name must be a text";
  EXPECT_FALSE(decodeMethodCall(bytes({7, 1, 'x'}))) << "arguments are required, null when none";
}

TEST(StandardMethodCodec, EnvelopesReadBackAsTheirKind) {
  const auto success = decodeEnvelope(*encodeSuccessEnvelope(QVariantList{QStringLiteral("/tmp/a")}));
  EXPECT_EQ(success.kind(), MethodResult::Kind::Success);
  EXPECT_EQ(success.value(), QVariant(QVariantList{QStringLiteral("/tmp/a")}));

  // Unlike the success form, this encoder's result is used without unwrapping: error details that
  // cannot be encoded become null, so there is still an envelope to send.
  const auto error = decodeEnvelope(encodeErrorEnvelope("denied", "no window", QVariantMap{{"why", 1}}));
  EXPECT_EQ(error.kind(), MethodResult::Kind::Error);
  EXPECT_EQ(error.errorCode(), "denied");
  EXPECT_EQ(error.errorMessage(), "no window");
  EXPECT_EQ(error.errorDetails().toMap().value("why").toInt(), 1);

  EXPECT_EQ(decodeEnvelope(encodeNotImplementedEnvelope()).kind(), MethodResult::Kind::NotImplemented);
  EXPECT_EQ(decodeEnvelope(encodeErrorEnvelope("e", "m", QByteArray("raw"))).errorDetails(), QVariant())
      << "details the codec cannot carry travel as null";

  // In order: an unknown first byte, a success without its value, a success with a byte left over,
  // and an error that stops after its code. decodeEnvelope has no empty result, so each becomes an
  // Error with a fixed code.
  for (const QByteArray& malformed : {bytes({2}), bytes({0}), bytes({0, 0, 0}), bytes({1, 7, 1, 'e'})}) {
    const auto result = decodeEnvelope(malformed);
    EXPECT_EQ(result.kind(), MethodResult::Kind::Error);
    EXPECT_EQ(result.errorCode(), "malformed-envelope");
  }
}

}  // namespace
}  // namespace quorvex::viewer::channel
