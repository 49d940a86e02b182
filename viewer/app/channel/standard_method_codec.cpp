/*
 * Packs method calls and answers by writing standard values one after another into one buffer, and
 * unpacks them by reading the values back in the same order. Decoding succeeds only if the bytes
 * end right after the last expected value. Calls and success answers may fail to encode, but an
 * error answer always yields bytes, which is why MethodReply can fall back on one.
 */
#include "standard_method_codec.hpp"

#include "viewer/app/channel/standard_message_codec.hpp"

namespace quorvex::viewer::channel {

std::optional<QByteArray> encodeMethodCall(const MethodCall& call) {
  QByteArray out;
  if (!writeStandardValue(out, call.method) || !writeStandardValue(out, call.arguments)) return std::nullopt;
  return out;
}

std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes) {
  StandardValueReader reader(bytes);
  const auto method = reader.readValue();
  if (!method || method->typeId() != QMetaType::QString) return std::nullopt;
  auto arguments = reader.readValue();
  if (!arguments || !reader.atEnd()) return std::nullopt;
  return MethodCall{method->toString(), std::move(*arguments)};
}

std::optional<QByteArray> encodeSuccessEnvelope(const QVariant& value) {
  QByteArray out(1, envelope::kSuccess);
  if (!writeStandardValue(out, value)) return std::nullopt;
  return out;
}

QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details) {
  QByteArray out(1, envelope::kError);
  writeStandardValue(out, code);
  writeStandardValue(out, message);
  // The failed write left the buffer as it was, so a null can take the place of the details and
  // the envelope keeps the three values that decodeEnvelope expects.
  if (!writeStandardValue(out, details)) writeStandardValue(out, QVariant());
  return out;
}

QByteArray encodeNotImplementedEnvelope() { return {}; }

MethodResult decodeEnvelope(const QByteArray& bytes) {
  if (bytes.isEmpty()) return MethodResult::notImplemented();
  StandardValueReader reader(bytes);
  const auto kind = reader.readByte();
  if (kind == envelope::kSuccess) {
    auto value = reader.readValue();
    // A broken value or leftover bytes fall through to the malformed error at the end.
    if (value && reader.atEnd()) return MethodResult::success(std::move(*value));
  } else if (kind == envelope::kError) {
    const auto code = reader.readValue();
    const auto message = reader.readValue();
    auto details = reader.readValue();
    // The three reads are checked together. The code must be text, but the message may also be
    // null and then becomes an empty string.
    if (code && message && details && reader.atEnd() && code->typeId() == QMetaType::QString &&
        (message->typeId() == QMetaType::QString || message->isNull())) {
      return MethodResult::error(code->toString(), message->toString(), std::move(*details));
    }
  }
  return MethodResult::error(QStringLiteral("malformed-envelope"));
}

}  // namespace quorvex::viewer::channel
