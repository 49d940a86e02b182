#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <nlohmann/json.hpp>

#include <QWebSocket>

namespace quorvex::viewer {

// One WebSocket to the relay's signaling endpoint at a time, with the periodic "ping".
// Hands on text frames as they come and says once per connection when it ended; binary
// frames are never read. Reconnecting is the owner's decision.
class ViewerSignalingSocket : public QObject {
  Q_OBJECT

 public:
  explicit ViewerSignalingSocket(std::chrono::milliseconds pingInterval, QObject* parent = nullptr);
  ~ViewerSignalingSocket() override;

  // Replaces any earlier connection, which then reports nothing more.
  void open(const QUrl& url);
  // Forgets the connection without a word: no `ended` follows.
  void close();
  bool hasConnection() const { return socket_ != nullptr; }

  // One text frame when a connection exists; dropped otherwise.
  void send(const nlohmann::json& message);

  // Restarting replaces the running schedule, so there is never more than one.
  void restartPing();
  void stopPing();
  bool pinging() const { return pingTimer_.isActive(); }

 signals:
  void textReceived(const QString& text);
  // The connection failed or closed.
  void ended();

 private:
  void handleEnd(QWebSocket* socket);

  QPointer<QWebSocket> socket_;
  QTimer pingTimer_;
};

}  // namespace quorvex::viewer
