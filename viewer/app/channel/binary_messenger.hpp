#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace quorvex::viewer::channel {

// The in-process carrier between the native window and the application code: each side
// installs handlers by channel name and sends bytes to the other side's handler. Delivery
// and replies always happen later on the event loop, never inside the sender's call, so
// neither side is re-entered while it is busy. Main thread only.
class BinaryMessenger : public QObject {
  Q_OBJECT

 public:
  enum class Side { Window, Application };

  // Called once with the answer; nothing when no handler listened on the other side (or the
  // messenger went away before one answered).
  using Reply = std::function<void(std::optional<QByteArray> answer)>;
  // Must call `reply` once, now or later; a reply that is never called leaves the sender waiting.
  using Handler = std::function<void(const QByteArray& message, Reply reply)>;

  explicit BinaryMessenger(QObject* parent = nullptr);

  // Replaces the side's handler for `channel`. `owner` marks it, so that a later removal by
  // someone else leaves it alone.
  void setMessageHandler(Side side, const QString& channel, const void* owner, Handler handler);
  // Removes the handler only while it is still `owner`'s.
  void removeMessageHandler(Side side, const QString& channel, const void* owner);
  bool hasMessageHandler(Side side, const QString& channel) const;

  // Delivers `message` to the other side's handler of `channel` on the event loop.
  void send(Side from, const QString& channel, QByteArray message, Reply onReply = {});

  static Side otherSide(Side side) { return side == Side::Window ? Side::Application : Side::Window; }

 private:
  struct Installed {
    const void* owner = nullptr;
    Handler handler;
  };
  using Key = std::pair<int, QString>;

  void deliver(Side to, const QString& channel, const QByteArray& message, Reply onReply);
  Reply replyOnLoop(Reply onReply);

  QHash<Key, Installed> handlers_;
};

}  // namespace quorvex::viewer::channel
