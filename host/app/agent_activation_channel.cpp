/*
 * Carries a one-line request over a local socket from a newly started process to the agent already
 * running. The agent listens and calls onActivate from its event loop; the other side connects,
 * writes and leaves without waiting for a reply.
 */
#include "agent_activation_channel.hpp"

#include <QLocalServer>
#include <QLocalSocket>

namespace quorvex::host {
namespace {

constexpr const char* kSocketName = "agent.sock";
constexpr QByteArrayView kActivateRequest = "activate\n";

}  // namespace

AgentActivationChannel::AgentActivationChannel(const std::filesystem::path& configDir, QObject* parent)
    : QObject(parent), socketPath_(configDir / kSocketName) {}

bool AgentActivationChannel::listen(std::function<void()> onActivate) {
  server_ = new QLocalServer(this);
  // Must be set before listen to take effect; it limits the socket to the current user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the agent lock, so a socket file left here belongs to an agent that died.
  QLocalServer::removeServer(QString::fromStdString(socketPath_.string()));
  if (!server_->listen(QString::fromStdString(socketPath_.string()))) return false;
  connect(server_, &QLocalServer::newConnection, this, [this, onActivate] {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::readyRead, this, [client, onActivate] {
        if (client->readAll().startsWith(kActivateRequest.toByteArray())) onActivate();
        client->disconnectFromServer();
      });
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    }
  });
  return true;
}

bool AgentActivationChannel::requestActivation(const std::filesystem::path& configDir) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString((configDir / kSocketName).string()));
  // True later means that an agent accepted the connection, not that it acted on the request.
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kActivateRequest.data(), kActivateRequest.size());
  // The caller may have no running event loop, so the bytes are pushed out here before the socket
  // goes out of scope.
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

}  // namespace quorvex::host
