#include "viewer_signaling_socket.hpp"

#include <QWebSocket>

#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::viewer {
namespace {

// Frames over the signaling limit are dropped by the reader; far larger ones are refused
// by the socket itself so a misbehaving relay cannot make us buffer without bound.
constexpr quint64 kMaxBufferedFrameBytes = 4 * 1024 * 1024;

}  // namespace

ViewerSignalingSocket::ViewerSignalingSocket(std::chrono::milliseconds pingInterval, QObject* parent)
    : QObject(parent) {
  pingTimer_.setInterval(pingInterval);
  connect(&pingTimer_, &QTimer::timeout, this, [this] { send(protocol::signaling::Ping{}.toJson()); });
}

ViewerSignalingSocket::~ViewerSignalingSocket() { close(); }

void ViewerSignalingSocket::open(const QUrl& url) {
  close();
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket->setMaxAllowedIncomingMessageSize(kMaxBufferedFrameBytes);
  socket->setMaxAllowedIncomingFrameSize(kMaxBufferedFrameBytes);
  socket_ = socket;
  connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
    if (socket == socket_) emit textReceived(text);
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleEnd(socket); });
  // A refused connection reports an error without ever having been connected.
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
    if (socket->state() == QAbstractSocket::UnconnectedState) handleEnd(socket);
  });
  socket->open(url);
}

void ViewerSignalingSocket::close() {
  stopPing();
  if (!socket_) return;
  QWebSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  if (socket->state() == QAbstractSocket::ConnectedState) {
    // Let the close frame go out before the socket is released.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    return;
  }
  socket->abort();
  socket->deleteLater();
}

void ViewerSignalingSocket::handleEnd(QWebSocket* socket) {
  if (socket != socket_) return;
  // Error and disconnect may both report the same end; it counts once.
  socket->disconnect(this);
  socket_ = nullptr;
  socket->deleteLater();
  stopPing();
  emit ended();
}

void ViewerSignalingSocket::send(const nlohmann::json& message) {
  if (!socket_) return;
  socket_->sendTextMessage(QString::fromStdString(protocol::toWireText(message)));
}

void ViewerSignalingSocket::restartPing() { pingTimer_.start(); }

void ViewerSignalingSocket::stopPing() { pingTimer_.stop(); }

}  // namespace quorvex::viewer
