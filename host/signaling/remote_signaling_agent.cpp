#include "remote_signaling_agent.hpp"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <chrono>

#include "common/protocol/messages/framing_limits.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unix_time.hpp"
#include "host/signaling/host_status_texts.hpp"

namespace quorvex::host {
namespace sig = protocol::signaling;

namespace {

// Frames over the signaling limit are dropped one by one; far larger ones are refused by
// the socket itself so a misbehaving relay cannot make us buffer without bound.
constexpr quint64 kMaxBufferedFrameBytes = 4 * 1024 * 1024;

bool isSignInRefusal(QWebSocketProtocol::CloseCode code) {
  const int value = static_cast<int>(code);
  return value == 4003 || value == 4005 || value == 4011;
}


}  // namespace

RemoteSignalingAgent::RemoteSignalingAgent(HostIdentityStore& store, SignalingTimings timings, QObject* parent)
    : QObject(parent),
      store_(store),
      timings_(timings),
      linker_(store, timings),
      pingTimer_(new QTimer(this)),
      pongWatchdog_(new QTimer(this)),
      reconnectTimer_(new QTimer(this)) {
  pingTimer_->setTimerType(Qt::PreciseTimer);
  connect(pingTimer_, &QTimer::timeout, this, [this] { sendWsJson(sig::Ping{}.toJson()); });

  pongWatchdog_->setSingleShot(true);
  connect(pongWatchdog_, &QTimer::timeout, this, [this] { scheduleReconnect(); });

  reconnectTimer_->setSingleShot(true);
  connect(reconnectTimer_, &QTimer::timeout, this, [this] { connectWebSocket(); });

  fallbackStunUrls = defaultStunUrls();
  linker_.onAccountChanged = [this] { notifyAccountChanged(); };
  linker_.onStatus = [this](const std::string& text) { notify(text); };
}

RemoteSignalingAgent::~RemoteSignalingAgent() { discardSocket(); }

// --- operations for the application ---

void RemoteSignalingAgent::startOnlineLoop() {
  const HostPersistedState state = store_.state();
  if (!state.accessToken || !state.deviceId) {
    notify(std::string(kStatusSetupNeeded));
    return;
  }
  shouldMaintainConnection_ = true;
  connectWebSocket();
}

void RemoteSignalingAgent::stopOnlineLoop() {
  shouldMaintainConnection_ = false;
  stopPingTimer();
  reconnectTimer_->stop();
  if (auto session = std::exchange(activePeerSession_, nullptr)) session->close(std::string(kCloseReasonStopped));
  notifyRemoteActive(false);
  discardSocket(QWebSocketProtocol::CloseCodeGoingAway);
  notify(std::string(kStatusStoppedByUser));
}

void RemoteSignalingAgent::unlinkAccount() {
  stopOnlineLoop();
  clearAccount();
  notifyAccountChanged();
  notify(std::string(kStatusAccountUnlinked));
}

void RemoteSignalingAgent::disconnectActiveRemoteViewer() {
  if (auto session = std::exchange(activePeerSession_, nullptr)) {
    session->close(std::string(kCloseReasonHostDisconnected));
  }
  notifyRemoteActive(false);
  notifyOnline();
  verifySignalingAlive();
}

void RemoteSignalingAgent::adoptPeerSession(std::shared_ptr<RemotePeerSession> session) {
  activePeerSession_ = std::move(session);
}

// --- the socket ---

void RemoteSignalingAgent::connectWebSocket() {
  if (!shouldMaintainConnection_) return;
  const HostPersistedState state = store_.state();
  const std::string wsUrl = effectiveRelayEndpoints({state.serverHttpBase, state.serverWsUrl}, processEnvironment).serverWsUrl;
  const QUrl url(QString::fromStdString(wsUrl), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || url.host().isEmpty()) return;

  discardSocket();
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket->setMaxAllowedIncomingMessageSize(kMaxBufferedFrameBytes);
  socket->setMaxAllowedIncomingFrameSize(kMaxBufferedFrameBytes);
  wsTask_ = socket;
  connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) { handleText(socket, text); });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleDisconnected(socket); });
  // A refused or failed connection reports an error without ever having been connected.
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
    if (socket->state() == QAbstractSocket::UnconnectedState) handleDisconnected(socket);
  });
  connect(socket, &QWebSocket::pong, this, [this, socket] {
    if (socket == wsTask_) pongWatchdog_->stop();
  });
  notify(std::string(kStatusConnecting));
  socket->open(url);
}

void RemoteSignalingAgent::discardSocket(std::optional<QWebSocketProtocol::CloseCode> closeCode) {
  pongWatchdog_->stop();
  if (!wsTask_) return;
  QWebSocket* socket = wsTask_;
  wsTask_ = nullptr;
  socket->disconnect(this);  // its late signals must change nothing
  if (!closeCode || socket->state() != QAbstractSocket::ConnectedState) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  // Let the close frame go out before the socket is released.
  connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(2000, socket, &QObject::deleteLater);
  socket->close(*closeCode);
}

void RemoteSignalingAgent::handleDisconnected(QWebSocket* socket) {
  if (socket != wsTask_) return;
  socket->disconnect(this);  // one failure per connection, however many signals report it
  if (isSignInRefusal(socket->closeCode())) {
    shouldMaintainConnection_ = false;
    stopPingTimer();
    reconnectTimer_->stop();
    discardSocket();
    store_.update([](HostPersistedState& state) {
      state.accessToken.reset();
      state.deviceId.reset();
    });
    notifyAccountChanged();
    notify(std::string(kStatusSignInRefused));
    return;
  }
  scheduleReconnect();
}

void RemoteSignalingAgent::handleText(QWebSocket* socket, const QString& text) {
  if (socket != wsTask_) return;
  const QByteArray utf8 = text.toUtf8();
  const auto message = sig::parseHostInbound(
      protocol::WireFrame{std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), false});
  if (message) handleMessage(*message);
}

void RemoteSignalingAgent::sendWsJson(const nlohmann::json& message) {
  std::string text;
  try {
    text = message.dump();
  } catch (const nlohmann::json::exception&) {
    return;
  }
  if (wsTask_ && wsTask_->state() == QAbstractSocket::ConnectedState) {
    const QString payload = QString::fromStdString(text);
    if (wsTask_->sendTextMessage(payload) < payload.toUtf8().size()) scheduleReconnect();
    return;
  }
  scheduleReconnect();
}

void RemoteSignalingAgent::startPingTimer() {
  pingTimer_->start(timings_.pingInterval);  // restarting replaces any running schedule
}

void RemoteSignalingAgent::stopPingTimer() { pingTimer_->stop(); }

void RemoteSignalingAgent::scheduleReconnect() {
  stopPingTimer();
  pongWatchdog_->stop();
  if (!shouldMaintainConnection_) return;
  notify(std::string(kStatusReconnectWait));
  reconnectTimer_->start(timings_.reconnectDelay);
}

void RemoteSignalingAgent::verifySignalingAlive() {
  if (!shouldMaintainConnection_) return;
  if (wsTask_ && wsTask_->state() == QAbstractSocket::ConnectedState) {
    wsTask_->ping();
    pongWatchdog_->start(timings_.pongTimeout);
    return;
  }
  scheduleReconnect();
}

// --- dispatch ---

void RemoteSignalingAgent::handleMessage(const sig::HostInbound& message) {
  std::visit(
      [this](const auto& typed) {
        using T = std::decay_t<decltype(typed)>;
        if constexpr (std::is_same_v<T, sig::HelloChallenge>) {
          answerHelloChallenge(typed);
        } else if constexpr (std::is_same_v<T, sig::AuthOk>) {
          startPingTimer();
          notifyOnline();
        } else if constexpr (std::is_same_v<T, sig::RtcOfferDelivered>) {
          handleIncomingOffer(typed);
        } else if constexpr (std::is_same_v<T, sig::RtcIceDelivered>) {
          handleRtcIce(typed);
        } else if constexpr (std::is_same_v<T, sig::RtcHangupToHost>) {
          handleRtcHangup(typed);
        } else if constexpr (std::is_same_v<T, sig::AccountDeleted>) {
          handleAccountDeleted();
        }
      },
      message);
}

void RemoteSignalingAgent::answerHelloChallenge(const sig::HelloChallenge& challenge) {
  const HostPersistedState state = store_.state();
  if (!state.accessToken || !state.deviceId) return;
  const std::int64_t timestamp = unixSecondsNow();
  const auto signature = store_.signUtf8(wsAuthStatement(challenge.nonce, *state.deviceId, timestamp));
  if (!signature) return;
  sendWsJson(sig::Auth{*state.accessToken, *state.deviceId, timestamp, signature.value()}.toJson());
}

void RemoteSignalingAgent::handleIncomingOffer(const sig::RtcOfferDelivered& offer) {
  if (!peerSessionFactory) return;
  const std::string hostDeviceId = store_.state().deviceId.value_or("");
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto request = verifyIncomingOffer(offer, hostDeviceId, now, fallbackStunUrls);
  if (!request) return;

  // An unlocked session of another viewer keeps the screen; the newcomer hears "host_busy".
  if (activePeerSession_ && !activePeerSession_->isSessionClosed() && activePeerSession_->isPinUnlocked() &&
      activePeerSession_->viewerDeviceId() != request->viewerDeviceId) {
    sig::RtcHangupSent busy;
    busy.targetDeviceId = request->viewerDeviceId;
    busy.sessionId = request->sessionId;
    busy.reason = std::string(sig::kHangupHostBusy);
    sendWsJson(busy.toJson());
    return;
  }
  if (auto replaced = std::exchange(activePeerSession_, nullptr)) replaced->close(std::string(kCloseReasonReplaced));

  auto session = peerSessionFactory(*request);
  if (!session) return;
  wireSession(session, *request, hostDeviceId);
  activePeerSession_ = session;
  notifyRemoteActive(true);
  session->acceptOffer(offer.sdp.sdp);
}

void RemoteSignalingAgent::wireSession(const std::shared_ptr<RemotePeerSession>& session,
                                       const PeerSessionRequest& request, const std::string& hostDeviceId) {
  // The identities bound into the answer are fixed now, whatever the store says later.
  QPointer<RemoteSignalingAgent> self(this);
  std::weak_ptr<RemotePeerSession> weakSession = session;
  PeerSessionCallbacks callbacks;
  callbacks.onSendAnswer = [self, request, hostDeviceId](const std::string& answerSdp, const std::string& hostDtlsFp) {
    if (!self) return;
    const auto signature = self->store_.signUtf8(
        dtlsAnswerStatement(request.sessionId, hostDeviceId, request.viewerDeviceId, request.viewerDtlsFp, hostDtlsFp));
    if (!signature) {
      self->disconnectActiveRemoteViewer();
      return;
    }
    sig::RtcAnswerSent answer;
    answer.targetViewerId = request.viewerDeviceId;
    answer.sessionId = request.sessionId;
    answer.dtlsSignature = signature.value();
    answer.sdp = sig::SessionDescription{"answer", answerSdp};
    self->sendWsJson(answer.toJson());
  };
  callbacks.onSendIceCandidate = [self, request](const sig::IceCandidate& candidate) {
    if (!self) return;
    sig::RtcIceSent ice;
    ice.targetDeviceId = request.viewerDeviceId;
    ice.sessionId = request.sessionId;
    ice.candidate = candidate;
    self->sendWsJson(ice.toJson(sig::CandidateSender::Host));
  };
  callbacks.onSessionStateChanged = [self, weakSession](const std::string& text) {
    const auto session = weakSession.lock();
    if (!self || !session || self->activePeerSession_ != session) return;
    self->notifyRemoteActive(true);
    self->notify(text);
  };
  callbacks.onClosed = [self, weakSession](const std::string&) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, weakSession] {
          const auto session = weakSession.lock();
          if (!self || !session || self->activePeerSession_ != session) return;
          self->activePeerSession_.reset();
          self->notifyRemoteActive(false);
          self->notifyOnline();
          self->verifySignalingAlive();
        },
        Qt::QueuedConnection);
  };
  session->setCallbacks(std::move(callbacks));
}

void RemoteSignalingAgent::handleRtcIce(const sig::RtcIceDelivered& ice) {
  if (!activePeerSession_ || ice.sessionId != activePeerSession_->sessionId() ||
      ice.fromDeviceId != activePeerSession_->viewerDeviceId()) {
    return;
  }
  activePeerSession_->addRemoteIceCandidate(ice.candidate);
}

void RemoteSignalingAgent::handleRtcHangup(const sig::RtcHangupToHost& hangup) {
  if (!activePeerSession_ || hangup.fromDeviceId != activePeerSession_->viewerDeviceId()) return;
  if (hangup.sessionId && !hangup.sessionId->empty() && *hangup.sessionId != activePeerSession_->sessionId()) return;
  auto session = std::exchange(activePeerSession_, nullptr);
  session->close(std::string(kCloseReasonViewerHangup));
  notifyRemoteActive(false);
  notifyOnline();
  verifySignalingAlive();
}

void RemoteSignalingAgent::handleAccountDeleted() {
  stopOnlineLoop();
  clearAccount();
  notifyAccountChanged();
  notify(std::string(kStatusAccountUnlinked));
}

void RemoteSignalingAgent::clearAccount() {
  store_.update([](HostPersistedState& state) {
    state.accessToken.reset();
    state.accountId.reset();
    state.displayName.reset();
    state.deviceId.reset();
  });
}

// --- posting helpers: always later, on the event loop, and only while the agent lives ---

void RemoteSignalingAgent::notify(const std::string& statusText) {
  QMetaObject::invokeMethod(
      this, [this, statusText] { if (onStatusUpdate) onStatusUpdate(statusText); }, Qt::QueuedConnection);
}

void RemoteSignalingAgent::notifyRemoteActive(bool active) {
  QMetaObject::invokeMethod(
      this, [this, active] { if (onRemoteActiveChanged) onRemoteActiveChanged(active); }, Qt::QueuedConnection);
}

void RemoteSignalingAgent::notifyAccountChanged() {
  QMetaObject::invokeMethod(
      this, [this] { if (onAccountChanged) onAccountChanged(); }, Qt::QueuedConnection);
}

void RemoteSignalingAgent::notifyOnline() { notify(onlineStatusText(store_.state().hasPinConfigured())); }

}  // namespace quorvex::host
