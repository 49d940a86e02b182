/*
 * Carries byte messages between two sides over named channels. send queues a message, deliver
 * finds the receiving side's handler, and replyOnLoop queues the answer in turn, so neither
 * handler nor reply callback runs inside the call that caused it. The handler table has no lock,
 * so use it on the messenger's own thread.
 */
#include "binary_messenger.hpp"

#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace quorvex::viewer::channel {

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

void BinaryMessenger::setMessageHandler(Side side, const QString& channel, const void* owner, Handler handler) {
  handlers_.insert(Key(static_cast<int>(side), channel), Installed{owner, std::move(handler)});
}

void BinaryMessenger::removeMessageHandler(Side side, const QString& channel, const void* owner) {
  const Key key(static_cast<int>(side), channel);
  const auto found = handlers_.constFind(key);
  // An owner that cleans up late must not remove the handler a newer owner has installed.
  if (found != handlers_.cend() && found->owner == owner) handlers_.remove(key);
}

bool BinaryMessenger::hasMessageHandler(Side side, const QString& channel) const {
  return handlers_.contains(Key(static_cast<int>(side), channel));
}

void BinaryMessenger::send(Side from, const QString& channel, QByteArray message, Reply onReply) {
  // The handler is looked up on delivery, so one installed after this call can still get the
  // message.
  QMetaObject::invokeMethod(
      this,
      [this, to = otherSide(from), channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
        deliver(to, channel, message, std::move(onReply));
      },
      Qt::QueuedConnection);
}

void BinaryMessenger::deliver(Side to, const QString& channel, const QByteArray& message, Reply onReply) {
  Reply reply = replyOnLoop(std::move(onReply));
  const auto found = handlers_.constFind(Key(static_cast<int>(to), channel));
  if (found == handlers_.cend()) {
    // No value means that nobody handled the message, unlike an empty answer.
    reply(std::nullopt);
    return;
  }
  // A copy: the handler may replace or remove itself while it runs.
  const Handler handler = found->handler;
  handler(message, std::move(reply));
}

BinaryMessenger::Reply BinaryMessenger::replyOnLoop(Reply onReply) {
  // Shared by all copies of the returned reply, so only the first answer counts.
  auto answered = std::make_shared<bool>(false);
  return [messenger = QPointer<BinaryMessenger>(this), answered, onReply = std::move(onReply)](
             std::optional<QByteArray> answer) {
    if (*answered) return;
    *answered = true;
    if (!onReply || messenger.isNull()) return;
    QMetaObject::invokeMethod(
        messenger.data(), [onReply, answer = std::move(answer)]() { onReply(answer); }, Qt::QueuedConnection);
  };
}

}  // namespace quorvex::viewer::channel
