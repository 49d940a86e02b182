/*
 * Keeps one current WebSocket in socket_ and three timers around it: the periodic ping, the wait
 * for a pong, and the reconnect delay. open wires a new socket so that its signals count only
 * while it is still the current one. An end seen by the socket, a failed ping or a missing pong
 * all go through handleEnd, which clears the state and emits `ended` once; close clears it
 * silently. Reconnecting stays with the owner, which calls scheduleReconnect and opens again on
 * reconnectDue.
 */
#include "relay_signaling_socket.hpp"

#include <QWebSocket>

#include "common/protocol/bytes.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unix_time.hpp"
#include "common/relay_client/relay_client_log.hpp"

namespace quorvex::relay_client {
namespace sig = protocol::signaling;

namespace {

// How long a closing connection may take to say goodbye before it is released anyway.
constexpr std::chrono::milliseconds kCloseGrace{2'000};

}  // namespace

RelaySignalingSocket::RelaySignalingSocket(SignalingSocketTimings timings, QObject* parent)
    : QObject(parent), timings_(timings) {
  pingTimer_.setTimerType(Qt::PreciseTimer);
  pingTimer_.setInterval(timings_.pingInterval);
  connect(&pingTimer_, &QTimer::timeout, this, [this] {
    // A ping that cannot be sent ends the connection right away. Without a connection handleEnd
    // gets null and does nothing.
    if (!send(sig::Ping{}.toJson())) handleEnd(socket_, "ping could not be sent", false);
  });

  pongWatchdog_.setSingleShot(true);
  connect(&pongWatchdog_, &QTimer::timeout, this, [this] { handleEnd(socket_, "no pong", false); });

  reconnectTimer_.setSingleShot(true);
  connect(&reconnectTimer_, &QTimer::timeout, this, &RelaySignalingSocket::reconnectDue);
}

// close() disconnects the socket's signals first, so its teardown cannot call into an object that
// is being destroyed.
RelaySignalingSocket::~RelaySignalingSocket() { close(); }

void RelaySignalingSocket::open(const QUrl& url) {
  close();
  // A reconnect still pending would otherwise fire later and lead the owner to replace this new
  // connection.
  cancelReconnect();
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // Both limits are needed because one message may be split over several frames.
  socket->setMaxAllowedIncomingMessageSize(kMaxBufferedFrameBytes);
  socket->setMaxAllowedIncomingFrameSize(kMaxBufferedFrameBytes);
  socket_ = socket;
  connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
    if (socket == socket_) emit textReceived(text);
  });
  connect(socket, &QWebSocket::pong, this, [this, socket] {
    if (socket == socket_) pongWatchdog_.stop();
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleEnd(socket, "closed", true); });
  // A refused or failed connection reports an error without ever having been connected.
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
    if (socket == socket_) qCDebug(relayLog).noquote() << "signaling socket error:" << socket->errorString();
    // An error that leaves the socket in another state does not end the connection here; the
    // disconnected signal does that when it comes.
    if (socket->state() == QAbstractSocket::UnconnectedState) handleEnd(socket, "failed", true);
  });
  socket->open(url);
}

// Stops the ping and pong timers but not a pending reconnect; for that the owner calls
// cancelReconnect.
void RelaySignalingSocket::close(QWebSocketProtocol::CloseCode code) {
  stopPing();
  pongWatchdog_.stop();
  if (!socket_) return;
  QWebSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);  // its late signals must change nothing
  if (socket->state() == QAbstractSocket::ConnectedState) {
    // Let the close frame go out before the socket is released.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // Whichever comes first, the disconnect or this timer, releases the socket. The socket is the
    // timer's context, so nothing fires once it is gone.
    QTimer::singleShot(kCloseGrace, socket, &QObject::deleteLater);
    socket->close(code);
    return;
  }
  // A socket that is still connecting or already closing gets no close frame.
  socket->abort();
  socket->deleteLater();
}

bool RelaySignalingSocket::hasConnection() const { return !socket_.isNull(); }

bool RelaySignalingSocket::isOpen() const {
  return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Takes the socket as an argument so that a report about a replaced one can be told apart and
// ignored. `reportedBySocket` is false when this side gave up, and `ended` then carries no close
// code.
void RelaySignalingSocket::handleEnd(QWebSocket* socket, const char* how, bool reportedBySocket) {
  if (socket == nullptr || socket != socket_) return;
  // Error and disconnect may both report the same end; it counts once.
  socket->disconnect(this);
  socket_ = nullptr;
  const std::optional<int> closeCode =
      reportedBySocket ? std::optional<int>(static_cast<int>(socket->closeCode())) : std::nullopt;
  qCDebug(relayLog).noquote() << "signaling connection ended:" << how << "- close code"
                              << (closeCode ? QString::number(*closeCode) : QStringLiteral("none"))
                              << socket->closeReason();
  socket->abort();
  // Deferred, because this may be running inside one of the socket's own signals.
  socket->deleteLater();
  stopPing();
  pongWatchdog_.stop();
  // Emitted last, when all state is cleared, so a listener may call open from its slot.
  emit ended(closeCode);
}

bool RelaySignalingSocket::send(const nlohmann::json& message) {
  if (!isOpen()) return false;
  const QString text = QString::fromStdString(protocol::toWireText(message));
  // sendTextMessage reports bytes, so the length is counted in UTF-8 and not in QString units: "é"
  // is one unit but two bytes.
  const qint64 length = text.toUtf8().size();
  const qint64 sent = socket_->sendTextMessage(text);
  if (sent < length) {
    qCDebug(relayLog) << "signaling frame of" << length << "bytes went out with" << sent;
    return false;
  }
  return true;
}

void RelaySignalingSocket::answerHelloChallenge(const std::string& nonce, const SignalingCredentials& credentials) {
  // Read once, because the signed statement and the auth message must carry the same timestamp.
  const std::int64_t timestamp = unixSecondsNow();
  // An empty `sign` function counts as unable to sign; calling it would throw.
  const auto signature =
      credentials.sign ? credentials.sign(wsAuthStatement(nonce, credentials.deviceId, timestamp)) : std::nullopt;
  if (!signature) {
    qCDebug(relayLog) << "the signaling challenge could not be signed; no auth sent";
    return;
  }
  sig::Auth auth{credentials.accessToken, credentials.deviceId, timestamp, *signature};
  send(auth.toJson());
  wipe(auth.accessToken);
}

// Starting a running timer begins a full interval anew, so the next ping leaves one whole interval
// from now.
void RelaySignalingSocket::restartPing() { pingTimer_.start(); }

void RelaySignalingSocket::stopPing() { pingTimer_.stop(); }

std::optional<std::chrono::milliseconds> RelaySignalingSocket::nextPingIn() const {
  if (!pingTimer_.isActive()) return std::nullopt;
  return pingTimer_.remainingTimeAsDuration();
}

// This is a WebSocket ping, separate from the JSON "ping" of the timer. Calling again while
// waiting restarts the time allowed for the pong.
void RelaySignalingSocket::verifyAlive() {
  if (!isOpen()) return;
  socket_->ping();
  pongWatchdog_.start(timings_.pongTimeout);
}

// Only starts the wait; the socket is neither closed nor replaced here.
void RelaySignalingSocket::scheduleReconnect() {
  pongWatchdog_.stop();  // the connection is given up on already
  reconnectTimer_.start(timings_.reconnectDelay);
}

}  // namespace quorvex::relay_client
