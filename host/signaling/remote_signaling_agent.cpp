/*
 * Keeps the host reachable over the relay's signaling socket and holds at most one active remote
 * session. Incoming text goes through handleText to handleMessage, which answers the login
 * challenge, starts the pings, and turns a verified offer into a session made by
 * peerSessionFactory. What the session produces comes back through the callbacks set in
 * wireSession and leaves on the same socket. shouldMaintainConnection_ decides whether a lost
 * socket is opened again, and activePeerSession_ decides whose messages and state changes still
 * count.
 */
#include "remote_signaling_agent.hpp"

#include <QUrl>
#include <chrono>

#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "common/protocol/signed_statements.hpp"
#include "host/signaling/host_status_texts.hpp"

namespace quorvex::host {
namespace sig = protocol::signaling;

RemoteSignalingAgent::RemoteSignalingAgent(HostIdentityStore& store, SignalingTimings timings, QObject* parent)
    : QObject(parent),
      store_(store),
      timings_(timings),
      linker_(store, timings),
      socket_(new relay_client::RelaySignalingSocket({timings.pingInterval, timings.reconnectDelay, timings.pongTimeout},
                                                     this)) {
  connect(socket_, &relay_client::RelaySignalingSocket::textReceived, this, &RemoteSignalingAgent::handleText);
  connect(socket_, &relay_client::RelaySignalingSocket::ended, this, &RemoteSignalingAgent::handleSocketEnded);
  // The socket owns the retry delay; connectWebSocket checks again whether a connection is still
  // wanted when it elapses.
  connect(socket_, &relay_client::RelaySignalingSocket::reconnectDue, this, &RemoteSignalingAgent::connectWebSocket);

  fallbackStunUrls = defaultStunUrls();
  connect(&linker_, &HostAccountLinker::accountChanged, this, &RemoteSignalingAgent::notifyAccountChanged);
  connect(&linker_, &HostAccountLinker::statusUpdated, this, &RemoteSignalingAgent::notify);
}

RemoteSignalingAgent::~RemoteSignalingAgent() = default;

// --- operations for the application ---

void RemoteSignalingAgent::startOnlineLoop() {
  // Both values come from a finished registration. Without them the login challenge could not be
  // answered, so no socket is opened.
  const HostPersistedState state = store_.state();
  if (!state.accessToken || !state.deviceId) {
    notify(std::string(kStatusSetupNeeded));
    return;
  }
  shouldMaintainConnection_ = true;
  connectWebSocket();
}

void RemoteSignalingAgent::stopOnlineLoop() {
  // Cleared first, so that an end of the socket caused by the close below does not schedule a
  // reconnect.
  shouldMaintainConnection_ = false;
  socket_->stopPing();
  socket_->cancelReconnect();
  // The member is emptied before close() runs. The session's onClosed callback then finds that it
  // is no longer the active one and stays quiet; otherwise an "online" line would follow the
  // "stopped" one.
  if (auto session = std::exchange(activePeerSession_, nullptr)) session->close(std::string(kCloseReasonStopped));
  notifyRemoteActive(false);
  socket_->close(QWebSocketProtocol::CloseCodeGoingAway);
  notify(std::string(kStatusStoppedByUser));
}

void RemoteSignalingAgent::unlinkAccount() {
  // Stops before clearing, so the session and socket end first. Status lines are queued in order,
  // which leaves the unlinked text as the last one shown.
  stopOnlineLoop();
  clearAccount();
  notifyAccountChanged();
  notify(std::string(kStatusAccountUnlinked));
}

void RemoteSignalingAgent::disconnectActiveRemoteViewer() {
  // Detached before closing, as in stopOnlineLoop, so the notifications below are sent once and
  // not again by onClosed. The online loop itself keeps running.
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
  // A retry may come due after the loop was stopped; this keeps it from reopening the socket.
  if (!shouldMaintainConnection_) return;
  const HostPersistedState state = store_.state();
  const std::string wsUrl = effectiveRelayEndpoints({state.serverHttpBase, state.serverWsUrl}, processEnvironment).serverWsUrl;
  const QUrl url(QString::fromStdString(wsUrl), QUrl::StrictMode);
  // An unusable address ends the attempt without a status line or a retry.
  if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || url.host().isEmpty()) return;

  notify(std::string(kStatusConnecting));
  socket_->open(url);
}

void RemoteSignalingAgent::handleSocketEnded(std::optional<int> closeCode) {
  // The relay refused the credentials, so trying again with the same ones would be pointless.
  // Token and device id are removed, but account id and display name stay, unlike in clearAccount.
  // Any other close code, or none, leads to a reconnect.
  if (closeCode && sig::isSignInRefusal(*closeCode)) {
    shouldMaintainConnection_ = false;
    socket_->cancelReconnect();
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

void RemoteSignalingAgent::handleText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // The view points into utf8, which must therefore outlive the parse. The false marks a text
  // frame, and whatever does not parse as a known message is dropped.
  const auto message = sig::parseHostInbound(
      protocol::WireFrame{std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), false});
  if (message) handleMessage(*message);
}

void RemoteSignalingAgent::sendWsJson(const nlohmann::json& message) {
  // A failed send is taken as a lost connection. The message is not kept for the next one.
  if (!socket_->send(message)) scheduleReconnect();
}

void RemoteSignalingAgent::scheduleReconnect() {
  // Pings stop even when no reconnect is wanted, since this is also the path for a socket that has
  // ended.
  socket_->stopPing();
  if (!shouldMaintainConnection_) return;
  notify(std::string(kStatusReconnectWait));
  socket_->scheduleReconnect();
}

// Called after a session ends, when the signaling socket may have died unnoticed. An open socket
// is probed; one that is not open goes straight to the reconnect schedule.
void RemoteSignalingAgent::verifySignalingAlive() {
  if (!shouldMaintainConnection_) return;
  if (socket_->isOpen()) {
    socket_->verifyAlive();
    return;
  }
  scheduleReconnect();
}

// --- dispatch ---

void RemoteSignalingAgent::handleMessage(const sig::HostInbound& message) {
  std::visit(protocol::Overloaded{
                 [this](const sig::HelloChallenge& challenge) { answerHelloChallenge(challenge); },
                 [this](const sig::AuthOk&) {
                   socket_->restartPing();  // a second "auth_ok" restarts the schedule, never adds one
                   notifyOnline();
                 },
                 [this](const sig::RtcOfferDelivered& offer) { handleIncomingOffer(offer); },
                 [this](const sig::RtcIceDelivered& ice) { handleRtcIce(ice); },
                 [this](const sig::RtcHangupToHost& hangup) { handleRtcHangup(hangup); },
                 [this](const sig::AccountDeleted&) { handleAccountDeleted(); },
             },
             message);
}

// Proves the device to the relay by signing with the host's stored key. The signer gives nullopt
// when the store cannot sign, and the challenge stays unanswered when token or device id is
// missing.
void RemoteSignalingAgent::answerHelloChallenge(const sig::HelloChallenge& challenge) {
  const HostPersistedState state = store_.state();
  if (!state.accessToken || !state.deviceId) return;
  relay_client::SignalingCredentials credentials{*state.accessToken, *state.deviceId,
                                                 [this](std::string_view statement) -> std::optional<std::string> {
                                                   auto signature = store_.signUtf8(statement);
                                                   if (!signature) return std::nullopt;
                                                   return signature.value();
                                                 }};
  socket_->answerHelloChallenge(challenge.nonce, credentials);
}

void RemoteSignalingAgent::handleIncomingOffer(const sig::RtcOfferDelivered& offer) {
  if (!peerSessionFactory) return;
  const std::string hostDeviceId = store_.state().deviceId.value_or("");
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Verification comes before anything touches the current session, so a bad offer cannot end or
  // replace it.
  const auto request = verifyIncomingOffer(offer, hostDeviceId, now, fallbackStunUrls);
  if (!request) return;

  // An unlocked session of another viewer keeps the screen; the newcomer hears "host_busy".
  if (activePeerSession_ && !activePeerSession_->isSessionClosed() && activePeerSession_->isPinUnlocked() &&
      activePeerSession_->viewerDeviceId() != request->viewerDeviceId) {
    sig::RtcHangupSent busy;
    busy.targetDeviceId = request->viewerDeviceId;
    busy.sessionId = request->sessionId;
    busy.reason = std::string(sig::kHangupHostBusy);
    // Suppose viewer A is unlocked: an offer from B gets this answer, while a new offer from A
    // replaces A's old session. If A had not yet passed the PIN, B would replace it too.
    sendWsJson(busy.toJson());
    return;
  }
  if (auto replaced = std::exchange(activePeerSession_, nullptr)) replaced->close(std::string(kCloseReasonReplaced));

  auto session = peerSessionFactory(*request);
  if (!session) return;
  wireSession(session, *request, hostDeviceId);
  // Must be set before acceptOffer, because onSessionStateChanged ignores a session that is not
  // the active one. The callbacks are wired earlier still, so that the answer has somewhere to go.
  activePeerSession_ = session;
  notifyRemoteActive(true);
  session->acceptOffer(offer.sdp.sdp);
}

// The session stores these callbacks, so they hold it weakly; a shared pointer would make it keep
// itself alive. The agent is held by QPointer because a session may outlast it.
void RemoteSignalingAgent::wireSession(const std::shared_ptr<RemotePeerSession>& session,
                                       const PeerSessionRequest& request, const std::string& hostDeviceId) {
  // The identities bound into the answer are fixed now, whatever the store says later.
  QPointer<RemoteSignalingAgent> self(this);
  std::weak_ptr<RemotePeerSession> weakSession = session;
  PeerSessionCallbacks callbacks;
  callbacks.onSendAnswer = [self, request, hostDeviceId](const std::string& answerSdp, const std::string& hostDtlsFp) {
    if (!self) return;
    // The signature covers both DTLS fingerprints together with the session and device ids,
    // binding the answer to this one connection. If signing fails, no answer is sent and the
    // remote connection is ended.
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
    // A replaced session can still report late; its text must not overwrite the status of its
    // successor.
    if (!self || !session || self->activePeerSession_ != session) return;
    self->notifyRemoteActive(true);
    self->notify(text);
  };
  callbacks.onClosed = [self, weakSession](const std::string&) {
    if (!self) return;
    // Queued because resetting the member may destroy the session, which must not happen while its
    // own close() is on the stack. The identity test runs inside the queued call, as another
    // session may have taken over by then.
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
  // Both ids must match: a late candidate from an earlier session of the same viewer has the right
  // sender but the wrong session id.
  if (!activePeerSession_ || ice.sessionId != activePeerSession_->sessionId() ||
      ice.fromDeviceId != activePeerSession_->viewerDeviceId()) {
    return;
  }
  activePeerSession_->addRemoteIceCandidate(ice.candidate);
}

void RemoteSignalingAgent::handleRtcHangup(const sig::RtcHangupToHost& hangup) {
  if (!activePeerSession_ || hangup.fromDeviceId != activePeerSession_->viewerDeviceId()) return;
  // A hangup without a session id, or with an empty one, ends whatever session this viewer has.
  // With "s2" active, a late hangup for "s1" is ignored.
  if (hangup.sessionId && !hangup.sessionId->empty() && *hangup.sessionId != activePeerSession_->sessionId()) return;
  auto session = std::exchange(activePeerSession_, nullptr);
  session->close(std::string(kCloseReasonViewerHangup));
  notifyRemoteActive(false);
  notifyOnline();
  verifySignalingAlive();
}

// The relay reports that the account is gone, and the host ends in the same state as after
// unlinkAccount.
void RemoteSignalingAgent::handleAccountDeleted() {
  stopOnlineLoop();
  clearAccount();
  notifyAccountChanged();
  notify(std::string(kStatusAccountUnlinked));
}

void RemoteSignalingAgent::clearAccount() {
  // Only the account fields go; others, such as the device name, are kept.
  store_.update([](HostPersistedState& state) {
    state.accessToken.reset();
    state.accountId.reset();
    state.displayName.reset();
    state.deviceId.reset();
  });
}

// --- posting helpers: always later, on the event loop, and only while the agent lives ---

void RemoteSignalingAgent::notify(const std::string& statusText) {
  // Queued so that listeners run after the calling method has finished changing its state. The
  // text is captured by value because the caller's string may be gone by then.
  QMetaObject::invokeMethod(
      this, [this, statusText] { emit statusUpdated(statusText); }, Qt::QueuedConnection);
}

void RemoteSignalingAgent::notifyRemoteActive(bool active) {
  QMetaObject::invokeMethod(
      this, [this, active] { emit remoteActiveChanged(active); }, Qt::QueuedConnection);
}

void RemoteSignalingAgent::notifyAccountChanged() {
  QMetaObject::invokeMethod(this, [this] { emit accountChanged(); }, Qt::QueuedConnection);
}

// The PIN state is read when this is called, not when the queued line is delivered.
void RemoteSignalingAgent::notifyOnline() { notify(onlineStatusText(store_.state().hasPinConfigured())); }

}  // namespace quorvex::host
