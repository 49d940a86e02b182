/*
 * Carries a session from the signed offer to a working control channel, and turns whatever ends it
 * into one user-facing message. Relay messages and peer link signals arrive as Qt signals, are
 * filtered by session, device and the open flag, and then move the progress step, feed the link or
 * emit failed. Failing only reports: the owner answers by calling close(), which clears the open
 * flag and cuts the connections. The offer's fingerprint is stored when the offer goes out,
 * because checking the host's answer later depends on it.
 */
#include "viewer/app/screens/session/session_connection.hpp"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/signed_statements.hpp"
#include "viewer/app/screens/session/session_handshake.hpp"
#include "viewer/app/screens/session/session_texts.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;
namespace signaling = protocol::signaling;
namespace texts = session_texts;

namespace {

// The message's text when it has a non-empty one, else the fallback.
QString textOr(const std::optional<std::string>& text, const char* fallback) {
  return text && !text->empty() ? QString::fromStdString(*text) : QString::fromUtf8(fallback);
}

}  // namespace

SessionConnection::SessionConnection(SessionServices& services, std::unique_ptr<SessionPeerLink> link,
                                     RemoteHostDevice host, SessionApproval approval, Timings timings,
                                     QObject* parent)
    : QObject(parent),
      services_(services),
      link_(std::move(link)),
      host_(std::move(host)),
      approval_(std::move(approval)),
      timings_(timings),
      statusText_(QString::fromUtf8(texts::kBooting)) {
  // The link then has two owners, the QObject parent and the unique_ptr. That is sound because the
  // member is destroyed before the QObject base deletes its children, and a destroyed child
  // removes itself from its parent.
  link_->setParent(this);
  iceConnectTimer_.setSingleShot(true);
  networkLossTimer_.setSingleShot(true);
  // A path that never connects, or a connection gone for good, ends the session in words.
  connect(&iceConnectTimer_, &QTimer::timeout, this, [this] { fail(texts::kIceFailed); });
  connect(&networkLossTimer_, &QTimer::timeout, this, [this] { fail(texts::kNetworkLost); });
}

// Detaches the link's signals while the members they use still exist.
SessionConnection::~SessionConnection() { close(); }

void SessionConnection::start(std::string sessionId) {
  // A repeated call on an open session is ignored; otherwise every signal would be connected twice
  // and a second offer would go out.
  if (open_) return;
  open_ = true;
  sessionId_ = std::move(sessionId);
  // Subscribed before anything is sent, so no answer can slip past.
  signalingSubscription_ = connect(&services_, &SessionServices::signalingEvent, this,
                                   &SessionConnection::handleSignalingMessage);
  connect(link_.get(), &SessionPeerLink::localCandidateFound, this, &SessionConnection::handleLocalCandidate);
  connect(link_.get(), &SessionPeerLink::iceConnectionStateChanged, this,
          &SessionConnection::handleIceConnectionState);
  connect(link_.get(), &SessionPeerLink::channelMessage, this, &SessionConnection::handleControlChannelText);
  connect(link_.get(), &SessionPeerLink::channelClosed, this, &SessionConnection::handleChannelClosed);
  connect(link_.get(), &SessionPeerLink::frameReady, this, &SessionConnection::frameReady);

  // Every entry the relay handed out, TURN credentials included; else the default STUN servers.
  std::vector<webrtc::IceServer> iceServers;
  // An approval with an empty list is honoured as it stands, so the link then starts with no
  // servers at all.
  if (approval_.iceServers) {
    iceServers = *approval_.iceServers;
  } else {
    iceServers.push_back({services_.defaultStunUrls(), "", ""});
  }
  // The offer's result may arrive after this object is gone or closed. The guarded pointer covers
  // the first case, the open_ check the second.
  QPointer<SessionConnection> self(this);
  link_->start(iceServers, [self](Result<SessionPeerLink::Description> offer) {
    if (!self || !self->open_) return;
    if (!offer) {
      qWarning() << "session offer failed:" << QString::fromStdString(offer.error().description);
      return self->fail(texts::kNoLocalFingerprint);
    }
    self->sendOffer(offer.value());
  });
  // If the callback already ran inside start() and its failure led the owner to close(), starting
  // the timer now would report a second failure on a closed session.
  if (open_) iceConnectTimer_.start(timings_.iceConnectTimeout);
}

// Emits only. The session stays open and its timers keep running until the owner calls close().
void SessionConnection::fail(const char* text) { emit failed(QString::fromUtf8(text)); }

// Signs a statement built from the session, the grant, both device ids and the DTLS fingerprint
// taken from the SDP, then sends it with the offer. Without a fingerprint or a viewer device id
// there is nothing complete to sign, so the session fails before anything is sent.
void SessionConnection::sendOffer(const SessionPeerLink::Description& offer) {
  localDtlsFp_ = ViewerCryptoIdentity::extractCanonicalDtlsFp(offer.sdp);
  const auto viewerDeviceId = services_.viewerDeviceId();
  if (localDtlsFp_.empty() || !viewerDeviceId || viewerDeviceId->empty()) return fail(texts::kNoLocalFingerprint);
  // Without a grant id the session id takes its place in the statement.
  const std::string statement = dtlsOfferStatement(sessionId_, approval_.grantId.value_or(sessionId_),
                                                   host_.deviceId, *viewerDeviceId, localDtlsFp_);
  signaling::RtcOfferSent message;
  message.targetHostId = host_.deviceId;
  message.grantToken = approval_.grantToken;
  message.sessionId = sessionId_;
  message.dtlsSignature = services_.signUtf8(statement);
  message.sdp = signaling::SessionDescription{offer.type.empty() ? "offer" : offer.type, offer.sdp};
  services_.sendSignaling(message.toJson());
}

// Does not depend on open_, so it also works after close(). The flag is set before sending, which
// keeps a nested call from sending a second hangup.
void SessionConnection::sendHangup(const std::string& reason) {
  if (hungUp_) return;
  hungUp_ = true;
  signaling::RtcHangupSent hangup;
  hangup.targetDeviceId = host_.deviceId;
  hangup.sessionId = sessionId_;
  hangup.reason = reason;
  services_.sendSignaling(hangup.toJson());
}

void SessionConnection::sendControl(const nlohmann::json& message) {
  // A message for a channel that is not open is dropped, not queued.
  if (!link_->isChannelOpen()) return;
  link_->sendText(protocol::toWireText(message));
}

void SessionConnection::close() {
  // Cleared first, so that a callback or signal arriving during the rest of the shutdown is
  // ignored by the handlers' open_ checks.
  open_ = false;
  iceConnectTimer_.stop();
  networkLossTimer_.stop();
  QObject::disconnect(signalingSubscription_);
  if (link_) {
    // Must come before the link closes: a channelClosed signal caused by our own close would
    // otherwise be taken for the host hanging up.
    QObject::disconnect(link_.get(), nullptr, this, nullptr);
    link_->close();
  }
}

// Sets the step as given, so unlike raiseConnectStep it can also move it back.
void SessionConnection::setProgress(int step, const QString& statusText) {
  connectStep_ = step;
  statusText_ = statusText;
  emit progressChanged();
}

// Progress reported by the path never goes backwards. If ICE reconnects while the step is already
// 4, max(4, 3) keeps 4, and the status text of the unlocked session stays too.
void SessionConnection::raiseConnectStep(int step) { connectStep_ = std::max(connectStep_, step); }

void SessionConnection::readPathStats() {
  const webrtc::VideoReceiver::PathStats path = link_->pathStats();
  // A negative figure is stored as 0. From the first reading on the optional holds a value, so 0
  // means nothing is arriving, not that nothing was measured.
  receiveBitrateBps_ = std::max(path.incomingBps, 0);
  networkSlow_ = path.limitedByPath;
}

// ---- the relay ----

void SessionConnection::handleSignalingMessage(const signaling::ViewerInbound& message) {
  if (!open_) return;
  std::visit(protocol::Overloaded{
                 [this](const signaling::RtcAnswerDelivered& answer) {
                   // Both the session and the sender must match; an answer to another session or
                   // from another device is dropped without a word.
                   if (answer.sessionId == sessionId_ && answer.fromHostId == host_.deviceId) {
                     verifyAndApplyAnswer(answer);
                   }
                 },
                 [this](const signaling::RtcIceDelivered& ice) {
                   if (ice.sessionId == sessionId_ && ice.fromDeviceId == host_.deviceId) addRemoteCandidate(ice);
                 },
                 [this](const signaling::HostOffline& offline) {
                   emit failed(textOr(offline.error, texts::kHostOffline));
                 },
                 [this](const signaling::PresenceUpdate& presence) {
                   // The host's signaling socket ended (it quit, crashed or lost its network).
                   if (!presence.onlineDeviceIds) return;
                   // An absent list says nothing about the host and was skipped above, whereas a
                   // list that is present but empty counts the host as offline.
                   const auto& online = *presence.onlineDeviceIds;
                   if (std::find(online.begin(), online.end(), host_.deviceId) == online.end()) {
                     fail(texts::kHostOffline);
                   }
                 },
                 [this](const signaling::RtcHangupToViewer& hangup) {
                   if (hangup.sessionId != sessionId_) return;
                   // The sender id is optional in this message and is compared only when present.
                   if (hangup.fromDeviceId && *hangup.fromDeviceId != host_.deviceId) return;
                   fail(hangup.hostBusy() ? texts::kHostBusy : texts::kHostHungUp);
                 },
                 [this](const signaling::RelayError& error) { emit failed(textOr(error.error, texts::kRelayError)); },
                 [](const auto&) {},
             },
             message);
}

// Gathers what this side knows of the session and lets verifyHostAnswer judge the answer against
// it. Only an accepted answer reaches the link, so a rejected one leaves the progress and the
// stored host fingerprint untouched.
void SessionConnection::verifyAndApplyAnswer(const signaling::RtcAnswerDelivered& answer) {
  AnswerContext context;
  context.sessionId = sessionId_;
  context.hostDeviceId = host_.deviceId;
  context.viewerDeviceId = services_.viewerDeviceId().value_or("");
  context.localDtlsFp = localDtlsFp_;
  // The key already held for the host device takes precedence; the approval's key only fills a
  // gap. Key and fingerprint are chosen separately, so they can come from different sources.
  context.hostPublicKey = !host_.publicKey.empty() ? host_.publicKey : approval_.hostPublicKey;
  context.hostKeyFingerprint = !host_.keyFingerprint.empty() ? host_.keyFingerprint : approval_.hostKeyFingerprint;
  const AnswerCheck check = verifyHostAnswer(answer, context);
  switch (check.verdict) {
    case AnswerVerdict::fingerprintRejected:
      return fail(texts::kAnswerFingerprintRejected);
    case AnswerVerdict::signatureRejected:
      return fail(texts::kAnswerSignatureRejected);
    case AnswerVerdict::accepted:
      break;
  }
  hostDtlsFp_ = check.answerDtlsFp;
  raiseConnectStep(2);
  statusText_ = QString::fromUtf8(texts::kAnswerVerified);
  emit progressChanged();
  QPointer<SessionConnection> self(this);
  const std::string type = answer.sdp.type.empty() ? "answer" : answer.sdp.type;
  // Success needs no action here, as the ICE state changes report what follows.
  link_->applyAnswer({type, answer.sdp.sdp}, [self](Result<Done> applied) {
    if (!self || !self->open_ || applied) return;
    // A verified answer the WebRTC stack cannot use can never connect.
    qWarning() << "the host's answer could not be applied:" << QString::fromStdString(applied.error().description);
    self->fail(texts::kAnswerFingerprintRejected);
  });
}

void SessionConnection::addRemoteCandidate(const signaling::RtcIceDelivered& message) {
  // Candidates that the protocol's filter refuses are skipped silently; the session goes on with
  // the others.
  if (!signaling::viewerAcceptsCandidateText(message.candidate.candidate)) return;
  link_->addRemoteCandidate(webrtc::IceCandidate{message.candidate.candidate, message.candidate.sdpMid,
                                                 message.candidate.sdpMLineIndex.value_or(0)});
}

void SessionConnection::handleLocalCandidate(const webrtc::IceCandidate& candidate) {
  // An empty candidate only marks the end of gathering in WebRTC, so it is not relayed.
  if (!open_ || candidate.candidate.empty()) return;
  signaling::RtcIceSent message;
  message.targetDeviceId = host_.deviceId;
  message.sessionId = sessionId_;
  message.candidate = signaling::IceCandidate{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
  services_.sendSignaling(message.toJson(signaling::CandidateSender::Viewer));
}

// ---- the path ----

void SessionConnection::handleIceConnectionState(webrtc::IceConnectionState state) {
  if (!open_) return;
  using State = webrtc::IceConnectionState;
  if (state == State::Connected || state == State::Completed) {
    // Remembered for good, since it decides whether a later Failed state reads as a lost network
    // or as a path that never came up.
    iceEverConnected_ = true;
    iceConnectTimer_.stop();
    // Recovery within the grace cancels the pending loss. With a grace of 6000 ms, a path back
    // after 4 seconds never reaches the user as a failure.
    networkLossTimer_.stop();
    raiseConnectStep(3);
    // Before the PIN: the path is up; after it the session says it is connected.
    if (connectStep_ < kConnectStepCount) statusText_ = QString::fromUtf8(texts::kIceConnected);
    emit progressChanged();
  } else if (state == State::Disconnected) {
    // Often back within a moment; a second report does not restart the grace.
    if (!networkLossTimer_.isActive()) networkLossTimer_.start(timings_.networkLossGrace);
  } else if (state == State::Failed) {
    // Never connected: no path between the two. Connected before: the path went away.
    fail(iceEverConnected_ ? texts::kNetworkLost : texts::kIceFailed);
  }
}

void SessionConnection::handleChannelClosed() {
  // The host closed its end (lockout, ticket end, its user's disconnect, a replacing
  // offer): its last messages came first on the ordered channel, so a session still open
  // here has no better reason to give.
  if (!open_) return;
  fail(texts::kHostHungUp);
}

void SessionConnection::handleControlChannelText(const std::string& data, bool binary) {
  if (!open_) return;
  // Frames that do not parse as a known control message are dropped, and the session continues.
  if (auto message = control::parseViewerInbound(protocol::WireFrame{data, binary})) emit controlMessage(*message);
}

}  // namespace quorvex::viewer
