#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocketProtocol>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/messages/signaling_messages.hpp"

class QWebSocket;

namespace quorvex::relay_client {

struct SignalingSocketTimings {
  std::chrono::milliseconds pingInterval = protocol::signaling::kPingInterval;
  std::chrono::milliseconds reconnectDelay{3'000};
  // A protocol ping without its pong in this time counts as a dead connection.
  std::chrono::milliseconds pongTimeout{5'000};
};

// What a device signs in with on the socket: its token and device id, and its key's
// signature over a statement (nothing when it cannot sign).
struct SignalingCredentials {
  std::string accessToken;
  std::string deviceId;
  std::function<std::optional<std::string>(std::string_view statement)> sign;
};

// One WebSocket to the relay's signaling endpoint at a time, for host and viewer alike:
// opens and replaces it, answers the relay's challenge with a signed "auth", sends the
// periodic "ping", checks with a protocol ping that the connection still carries, and
// reports once per connection that it ended, with the close code. Text frames are handed
// on as they come; binary frames are never read, and single frames over 4 MiB are refused
// by the socket itself (each program's reader drops those over its own message limit).
// Whether and when to reconnect is the owner's decision; the socket only keeps the timer.
// Lives on the event-loop thread.
class RelaySignalingSocket : public QObject {
  Q_OBJECT

 public:
  static constexpr quint64 kMaxBufferedFrameBytes = 4 * 1024 * 1024;

  explicit RelaySignalingSocket(SignalingSocketTimings timings = {}, QObject* parent = nullptr);
  ~RelaySignalingSocket() override;

  // Replaces any earlier connection, which then reports nothing more.
  void open(const QUrl& url);
  // Forgets the connection without a word (no `ended` follows), sending `code` when it is open.
  void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
  // A connection exists (connecting or open).
  bool hasConnection() const;
  bool isOpen() const;

  // One text frame on an open connection; false when there is none or the frame did not go out.
  bool send(const nlohmann::json& message);

  // Signs the challenge's statement and sends "auth"; nothing goes out when signing fails.
  void answerHelloChallenge(const std::string& nonce, const SignalingCredentials& credentials);

  // Restarting replaces the running schedule, so there is never more than one.
  void restartPing();
  void stopPing();
  bool pinging() const { return pingTimer_.isActive(); }
  std::chrono::milliseconds pingInterval() const { return timings_.pingInterval; }
  // Until the next "ping" leaves; nothing when none is scheduled.
  std::optional<std::chrono::milliseconds> nextPingIn() const;

  // Sends a protocol ping on an open connection; without its pong in time the connection
  // counts as ended. Does nothing without an open connection.
  void verifyAlive();
  bool awaitingPong() const { return pongWatchdog_.isActive(); }

  // After the reconnect delay `reconnectDue` fires once; a later call restarts the wait.
  void scheduleReconnect();
  void cancelReconnect() { reconnectTimer_.stop(); }
  bool reconnectPending() const { return reconnectTimer_.isActive(); }

 signals:
  void textReceived(const QString& text);
  // The connection failed, closed, or stopped answering. `closeCode` is the socket's close
  // code when the end came from the socket (the relay's code when it sent a close frame).
  void ended(std::optional<int> closeCode);
  void reconnectDue();

 private:
  void handleEnd(QWebSocket* socket, const char* how, bool reportedBySocket);

  SignalingSocketTimings timings_;
  QPointer<QWebSocket> socket_;
  QTimer pingTimer_;
  QTimer pongWatchdog_;
  QTimer reconnectTimer_;
};

}  // namespace quorvex::relay_client
