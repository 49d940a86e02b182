#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "common/protocol/messages/signaling_messages.hpp"
#include "common/relay_client/relay_signaling_socket.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/signaling/host_account_linker.hpp"
#include "host/signaling/incoming_offer.hpp"
#include "host/signaling/remote_peer_session.hpp"
#include "host/signaling/signaling_timings.hpp"

namespace quorvex::host {

// Keeps the host online on the relay's signaling socket: authenticates the device, pings,
// reconnects every few seconds for as long as it is meant to be online, dispatches what
// arrives and owns the one active remote session. Lives on the Qt event-loop thread.
class RemoteSignalingAgent : public QObject {
  Q_OBJECT

 public:
  explicit RemoteSignalingAgent(HostIdentityStore& store, SignalingTimings timings = {}, QObject* parent = nullptr);
  ~RemoteSignalingAgent() override;

  void startOnlineLoop();
  void stopOnlineLoop();
  void unlinkAccount();
  void disconnectActiveRemoteViewer();

  // Account linking over REST.
  HostAccountLinker& accountLinker() { return linker_; }

  // Makes the session a verified offer asks for; without one, offers are ignored.
  PeerSessionFactory peerSessionFactory;
  // STUN servers for offers that name none.
  std::vector<std::string> fallbackStunUrls;

  // Installs a session as the active one (tests, and sessions made outside offers).
  void adoptPeerSession(std::shared_ptr<RemotePeerSession> session);
  RemotePeerSession* activePeerSession() const { return activePeerSession_.get(); }

  void handleIncomingOffer(const protocol::signaling::RtcOfferDelivered& offer);

  // Sends one message if the socket is up; otherwise drops it and schedules a reconnect.
  void sendWsJson(const nlohmann::json& message);

  // After a session ends: checks with a protocol ping that the socket survived it.
  void verifySignalingAlive();

  bool shouldMaintainConnection() const { return shouldMaintainConnection_; }
  // The socket's state: connection, ping schedule, pending reconnect, outstanding pong.
  const relay_client::RelaySignalingSocket& signalingSocket() const { return *socket_; }

  // Posting helpers, also used by the session layer.
  void notify(const std::string& statusText);
  void notifyRemoteActive(bool active);
  void notifyAccountChanged();
  void notifyOnline();

 signals:
  // Reports to the application; each is emitted later on the event loop, never re-entrantly.
  void statusUpdated(const std::string& statusText);
  void remoteActiveChanged(bool active);
  void accountChanged();

 private:
  void connectWebSocket();
  void scheduleReconnect();
  void handleSocketEnded(std::optional<int> closeCode);
  void handleText(const QString& text);
  void handleMessage(const protocol::signaling::HostInbound& message);
  void answerHelloChallenge(const protocol::signaling::HelloChallenge& challenge);
  void handleRtcIce(const protocol::signaling::RtcIceDelivered& ice);
  void handleRtcHangup(const protocol::signaling::RtcHangupToHost& hangup);
  void handleAccountDeleted();
  void clearAccount();
  void wireSession(const std::shared_ptr<RemotePeerSession>& session, const PeerSessionRequest& request,
                   const std::string& hostDeviceId);

  HostIdentityStore& store_;
  SignalingTimings timings_;
  HostAccountLinker linker_;
  relay_client::RelaySignalingSocket* socket_;
  std::shared_ptr<RemotePeerSession> activePeerSession_;
  bool shouldMaintainConnection_ = false;
};

}  // namespace quorvex::host
