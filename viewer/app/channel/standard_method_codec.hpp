#pragma once

#include <QByteArray>
#include <optional>

#include "viewer/app/channel/method_result.hpp"

namespace quorvex::viewer::channel {

// Method calls and their answers over the standard value codec. A call is the method name
// followed by the arguments; an answer ("envelope") is 0 and the value, or 1 and the error's
// code, message and details. An empty answer means the method is not implemented.
namespace envelope {
inline constexpr char kSuccess = 0;
inline constexpr char kError = 1;
}  // namespace envelope

// Nothing when the arguments hold a value the codec cannot carry.
std::optional<QByteArray> encodeMethodCall(const MethodCall& call);
// Nothing unless the bytes are exactly a text name and one value.
std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes);

// Nothing when the value cannot be carried.
std::optional<QByteArray> encodeSuccessEnvelope(const QVariant& value);
// Details the codec cannot carry are sent as null.
QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details);
QByteArray encodeNotImplementedEnvelope();

// Malformed bytes read as the error "malformed-envelope".
MethodResult decodeEnvelope(const QByteArray& bytes);

}  // namespace quorvex::viewer::channel
