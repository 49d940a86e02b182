/*
 * Carries named method calls and their answers as encoded bytes over a messenger. A call is
 * encoded, sent to the other side's handler of the same name, decoded there and handed on with a
 * MethodReply; the answer travels back as an envelope that the calling side decodes into a
 * MethodResult. The messenger is held weakly, so a channel may outlive it: calls then come back as
 * null and setting a handler does nothing.
 */
#include "method_channel.hpp"

#include <QMetaObject>

#include "viewer/app/channel/standard_method_codec.hpp"

namespace quorvex::viewer::channel {

MethodReply::MethodReply(BinaryMessenger::Reply reply)
    : reply_(std::make_shared<BinaryMessenger::Reply>(std::move(reply))) {}

void MethodReply::success(const QVariant& value) const {
  if (!*reply_) return;
  // Encoding comes before the reply is taken out of the shared slot, so that after a failure
  // error() still finds a reply to use.
  const auto encoded = encodeSuccessEnvelope(value);
  if (!encoded) {
    error(QStringLiteral("unencodable-result"), QStringLiteral("the result holds a value the codec cannot carry"));
    return;
  }
  // Emptying the slot before the call makes each copy of this object see the call as answered,
  // even if the reply itself leads back into one of them.
  const auto reply = std::exchange(*reply_, {});
  reply(*encoded);
}

void MethodReply::error(const QString& code, const QString& message, const QVariant& details) const {
  if (!*reply_) return;
  const auto reply = std::exchange(*reply_, {});
  reply(encodeErrorEnvelope(code, message, details));
}

void MethodReply::notImplemented() const {
  if (!*reply_) return;
  const auto reply = std::exchange(*reply_, {});
  reply(encodeNotImplementedEnvelope());
}

MethodChannel::MethodChannel(QString name, BinaryMessenger& messenger, BinaryMessenger::Side side, QObject* parent)
    : QObject(parent), name_(std::move(name)), messenger_(&messenger), side_(side) {}

MethodChannel::~MethodChannel() {
  if (messenger_) messenger_->removeMessageHandler(side_, name_, this);
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments, ResultCallback onResult) {
  const auto encoded = encodeMethodCall(MethodCall{method, arguments});
  if (!encoded) {
    if (onResult) {
      // Queued, so the callback does not run inside the caller's own call; Qt drops it if this
      // object is destroyed first.
      QMetaObject::invokeMethod(
          this,
          [onResult] {
            onResult(MethodResult::error(QStringLiteral("unencodable-arguments"),
                                         QStringLiteral("the arguments hold a value the codec cannot carry")));
          },
          Qt::QueuedConnection);
    }
    return;
  }
  if (!messenger_) {
    if (onResult) QMetaObject::invokeMethod(this, [onResult] { onResult(MethodResult::success()); }, Qt::QueuedConnection);
    return;
  }
  BinaryMessenger::Reply reply;
  if (onResult) {
    reply = [self = QPointer<MethodChannel>(this), onResult](std::optional<QByteArray> answer) {
      if (self.isNull()) return;
      // No answer (no handler) becomes a null success, while an answer of zero bytes is decoded as
      // not implemented.
      onResult(answer ? decodeEnvelope(*answer) : MethodResult::success());
    };
  }
  messenger_->send(side_, name_, *encoded, std::move(reply));
}

void MethodChannel::setMethodCallHandler(CallHandler handler) {
  if (!messenger_) return;
  if (!handler) {
    messenger_->removeMessageHandler(side_, name_, this);
    return;
  }
  messenger_->setMessageHandler(
      side_, name_, this, [handler = std::move(handler)](const QByteArray& message, BinaryMessenger::Reply reply) {
        const MethodReply methodReply(std::move(reply));
        const auto call = decodeMethodCall(message);
        // Undecodable bytes still get an answer, otherwise the sender would keep waiting.
        if (!call) {
          methodReply.error(QStringLiteral("malformed-call"));
          return;
        }
        handler(*call, methodReply);
      });
}

}  // namespace quorvex::viewer::channel
