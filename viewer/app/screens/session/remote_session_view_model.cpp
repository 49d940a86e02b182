#include "viewer/app/screens/session/remote_session_view_model.hpp"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "common/protocol/device_platform.hpp"
#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/messages/wire_frame.hpp"
#include "common/protocol/signed_statements.hpp"
#include "viewer/app/screens/session/built_in_display_presets.hpp"
#include "viewer/app/screens/session/quality_profiles.hpp"
#include "viewer/app/screens/session/session_handshake.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;
namespace signaling = protocol::signaling;
namespace texts = session_texts;

namespace {

constexpr std::size_t kPinLength = 6;
constexpr std::int64_t kMinPinIterations = 100'000;
constexpr std::int64_t kMaxPinIterations = 600'000;

QString qtext(const std::string& text) { return QString::fromStdString(text); }
QString qtext(const char* text) { return QString::fromUtf8(text); }

// The message's text when it has a non-empty one, else the fallback.
QString textOr(const std::optional<std::string>& text, const char* fallback) {
  return text && !text->empty() ? qtext(*text) : qtext(fallback);
}

}  // namespace

RemoteSessionViewModel::RemoteSessionViewModel(Dependencies dependencies, RemoteHostDevice host,
                                               const nlohmann::json& approval, QObject* parent)
    : QObject(parent),
      services_(dependencies.services),
      link_(std::move(dependencies.link)),
      window_(dependencies.window),
      nowMs_(std::move(dependencies.nowMs)),
      timings_(dependencies.timings),
      host_(std::move(host)),
      approval_(SessionApproval::fromJson(approval)),
      input_([this](const nlohmann::json& message) { sendControl(message); }, [this] { return remoteAspect(); },
             nowMs_),
      displayPresets_(builtInDisplayPresets()),
      qualityProfileId_(std::string(kQualityProfiles.front().id)),
      clipboard_(dependencies.clipboard),
      files_(*link_, timings_.files),
      pingLiveness_(timings_.unansweredPingLimit) {
  link_->setParent(this);
  connect(&files_, &FileTransferSender::stateChanged, this, &RemoteSessionViewModel::changed);
  connect(&files_, &FileTransferSender::failed, this, &RemoteSessionViewModel::showToast);
  connect(&tickTimer_, &QTimer::timeout, this, &RemoteSessionViewModel::onTick);
  connect(&pingTimer_, &QTimer::timeout, this, &RemoteSessionViewModel::sendControlPing);
  connect(&clipboardTimer_, &QTimer::timeout, this, &RemoteSessionViewModel::pollClipboard);
  iceConnectTimer_.setSingleShot(true);
  networkLossTimer_.setSingleShot(true);
  // A path that never connects, or a connection gone for good, ends the session in words.
  connect(&iceConnectTimer_, &QTimer::timeout, this, [this] { hangupAndPop(qtext(session_texts::kIceFailed)); });
  connect(&networkLossTimer_, &QTimer::timeout, this, [this] { hangupAndPop(qtext(session_texts::kNetworkLost)); });
}

RemoteSessionViewModel::~RemoteSessionViewModel() { teardown(); }

// ---- life ----

void RemoteSessionViewModel::start() {
  if (started_) return;
  started_ = true;
  platformRules_ = sessionPlatformRules(host_.platform, kDevicePlatform);
  mapMacCmdToWinCtrl_ = platformRules_.offersCmdToCtrlMapping;
  sessionId_ = approval_.sessionIdAt(nowMs_());
  countdown_ = SessionCountdown(approval_.initialRemainingSec(), approval_.expiresAtMs);
  bootWebRtcSession();
  tickTimer_.start(timings_.tick);
  iceConnectTimer_.start(timings_.iceConnectTimeout);
  if (window_) {
    QPointer<RemoteSessionViewModel> self(this);
    window_->isFullScreen(this, [self](bool fullScreen) {
      if (self && self->shown_ && fullScreen != self->isFullScreen_) self->setFullScreen(fullScreen);
    });
  }
}

void RemoteSessionViewModel::bootWebRtcSession() {
  // Subscribed before anything is sent, so no answer can slip past.
  signalingSubscription_ = connect(&services_, &SessionServices::signalingEvent, this,
                                   &RemoteSessionViewModel::handleSignalingMessage);
  connect(link_.get(), &SessionPeerLink::localCandidateFound, this, &RemoteSessionViewModel::handleLocalCandidate);
  connect(link_.get(), &SessionPeerLink::iceConnectionStateChanged, this,
          &RemoteSessionViewModel::handleIceConnectionState);
  connect(link_.get(), &SessionPeerLink::channelMessage, this, &RemoteSessionViewModel::handleControlChannelText);
  connect(link_.get(), &SessionPeerLink::channelClosed, this, &RemoteSessionViewModel::handleChannelClosed);
  connect(link_.get(), &SessionPeerLink::bufferedAmountLow, &files_, &FileTransferSender::channelDrained);
  connect(link_.get(), &SessionPeerLink::frameReady, this, [this] {
    if (shown_) emit frameReady();
  });

  // Every entry the relay handed out, TURN credentials included; else the default STUN servers.
  std::vector<webrtc::IceServer> iceServers;
  if (approval_.iceServers) {
    iceServers = *approval_.iceServers;
  } else {
    iceServers.push_back({services_.defaultStunUrls(), "", ""});
  }
  QPointer<RemoteSessionViewModel> self(this);
  link_->start(iceServers, [self](Result<SessionPeerLink::Description> offer) {
    if (!self || !self->shown_) return;
    if (!offer) {
      qWarning() << "session offer failed:" << QString::fromStdString(offer.error().description);
      return self->hangupAndPop(qtext(texts::kNoLocalFingerprint));
    }
    self->sendOffer(offer.value());
  });
}

void RemoteSessionViewModel::sendOffer(const SessionPeerLink::Description& offer) {
  localDtlsFp_ = ViewerCryptoIdentity::extractCanonicalDtlsFp(offer.sdp);
  const auto viewerDeviceId = services_.viewerDeviceId();
  if (localDtlsFp_.empty() || !viewerDeviceId || viewerDeviceId->empty()) {
    return hangupAndPop(qtext(texts::kNoLocalFingerprint));
  }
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

void RemoteSessionViewModel::hangupAndPop(std::optional<QString> message) {
  if (!shown_) return;
  if (window_) window_->setRemoteCanvasActive(false, cmdSpaceTogglesKorean_);
  sendHangup(message ? message->toStdString() : std::string(signaling::kHangupUserExit));
  shown_ = false;
  teardown();
  emit left(message.value_or(QString()));
}

void RemoteSessionViewModel::sendHangup(const std::string& reason) {
  if (hungUp_) return;  // once: a lock-out hangs up before its screen goes
  hungUp_ = true;
  signaling::RtcHangupSent hangup;
  hangup.targetDeviceId = host_.deviceId;
  hangup.sessionId = sessionId_;
  hangup.reason = reason;
  services_.sendSignaling(hangup.toJson());
}

void RemoteSessionViewModel::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  // Still shown: the screen goes without hangupAndPop (its window closed). The host is told
  // through the relay, and the connection's close below resets the channel under it.
  if (shown_ && started_) sendHangup(std::string(signaling::kHangupUserExit));
  shown_ = false;
  tickTimer_.stop();
  endConnection();
}

void RemoteSessionViewModel::endConnection() {
  pingTimer_.stop();
  clipboardTimer_.stop();
  iceConnectTimer_.stop();
  networkLossTimer_.stop();
  QObject::disconnect(signalingSubscription_);
  files_.cancel();
  if (link_) {
    QObject::disconnect(link_.get(), nullptr, this, nullptr);
    link_->close();
  }
}

// ---- signaling ----

void RemoteSessionViewModel::handleSignalingMessage(const signaling::ViewerInbound& message) {
  if (!shown_) return;
  std::visit(protocol::Overloaded{
                 [this](const signaling::RtcAnswerDelivered& answer) {
                   if (answer.sessionId == sessionId_ && answer.fromHostId == host_.deviceId) {
                     verifyAndApplyAnswer(answer);
                   }
                 },
                 [this](const signaling::RtcIceDelivered& ice) {
                   if (ice.sessionId == sessionId_ && ice.fromDeviceId == host_.deviceId) addRemoteCandidate(ice);
                 },
                 [this](const signaling::HostOffline& offline) {
                   hangupAndPop(textOr(offline.error, texts::kHostOffline));
                 },
                 [this](const signaling::PresenceUpdate& presence) {
                   // The host's signaling socket ended (it quit, crashed or lost its network).
                   if (!presence.onlineDeviceIds) return;
                   const auto& online = *presence.onlineDeviceIds;
                   if (std::find(online.begin(), online.end(), host_.deviceId) == online.end()) {
                     hangupAndPop(qtext(texts::kHostOffline));
                   }
                 },
                 [this](const signaling::RtcHangupToViewer& hangup) {
                   if (hangup.sessionId != sessionId_) return;
                   if (hangup.fromDeviceId && *hangup.fromDeviceId != host_.deviceId) return;
                   hangupAndPop(qtext(hangup.hostBusy() ? texts::kHostBusy : texts::kHostHungUp));
                 },
                 [this](const signaling::RelayError& error) {
                   hangupAndPop(textOr(error.error, texts::kRelayError));
                 },
                 [](const auto&) {},
             },
             message);
}

void RemoteSessionViewModel::verifyAndApplyAnswer(const signaling::RtcAnswerDelivered& answer) {
  AnswerContext context;
  context.sessionId = sessionId_;
  context.hostDeviceId = host_.deviceId;
  context.viewerDeviceId = services_.viewerDeviceId().value_or("");
  context.localDtlsFp = localDtlsFp_;
  context.hostPublicKey = !host_.publicKey.empty() ? host_.publicKey : approval_.hostPublicKey;
  context.hostKeyFingerprint = !host_.keyFingerprint.empty() ? host_.keyFingerprint : approval_.hostKeyFingerprint;
  const AnswerCheck check = verifyHostAnswer(answer, context);
  switch (check.verdict) {
    case AnswerVerdict::fingerprintRejected:
      return hangupAndPop(qtext(texts::kAnswerFingerprintRejected));
    case AnswerVerdict::signatureRejected:
      return hangupAndPop(qtext(texts::kAnswerSignatureRejected));
    case AnswerVerdict::accepted:
      break;
  }
  hostDtlsFp_ = check.answerDtlsFp;
  raiseConnectStep(2);
  statusText_ = qtext(texts::kAnswerVerified);
  emit changed();
  QPointer<RemoteSessionViewModel> self(this);
  const std::string type = answer.sdp.type.empty() ? "answer" : answer.sdp.type;
  link_->applyAnswer({type, answer.sdp.sdp}, [self](Result<Done> applied) {
    if (!self || !self->shown_ || applied) return;
    // A verified answer the WebRTC stack cannot use can never connect.
    qWarning() << "the host's answer could not be applied:" << QString::fromStdString(applied.error().description);
    self->hangupAndPop(qtext(texts::kAnswerFingerprintRejected));
  });
}

void RemoteSessionViewModel::addRemoteCandidate(const signaling::RtcIceDelivered& message) {
  if (!signaling::viewerAcceptsCandidateText(message.candidate.candidate)) return;
  link_->addRemoteCandidate(
      webrtc::IceCandidate{message.candidate.candidate, message.candidate.sdpMid, message.candidate.sdpMLineIndex.value_or(0)});
}

void RemoteSessionViewModel::handleLocalCandidate(const webrtc::IceCandidate& candidate) {
  if (!shown_ || candidate.candidate.empty()) return;
  signaling::RtcIceSent message;
  message.targetDeviceId = host_.deviceId;
  message.sessionId = sessionId_;
  message.candidate = signaling::IceCandidate{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
  services_.sendSignaling(message.toJson(signaling::CandidateSender::Viewer));
}

void RemoteSessionViewModel::handleIceConnectionState(webrtc::IceConnectionState state) {
  if (!shown_) return;
  using State = webrtc::IceConnectionState;
  if (state == State::Connected || state == State::Completed) {
    iceEverConnected_ = true;
    iceConnectTimer_.stop();
    networkLossTimer_.stop();
    raiseConnectStep(3);
    if (!unlocked_) statusText_ = qtext(texts::kIceConnected);
    emit changed();
  } else if (state == State::Disconnected) {
    // Often back within a moment; a second report does not restart the grace.
    if (!networkLossTimer_.isActive()) networkLossTimer_.start(timings_.networkLossGrace);
  } else if (state == State::Failed) {
    // Never connected: no path between the two. Connected before: the path went away.
    hangupAndPop(qtext(iceEverConnected_ ? texts::kNetworkLost : texts::kIceFailed));
  }
}

void RemoteSessionViewModel::handleChannelClosed() {
  // The host closed its end (lockout, ticket end, its user's disconnect, a replacing
  // offer): its last messages came first on the ordered channel, so a session still shown
  // here has no better reason to give.
  if (!shown_) return;
  hangupAndPop(qtext(texts::kHostHungUp));
}

void RemoteSessionViewModel::raiseConnectStep(int step) { connectStep_ = std::max(connectStep_, step); }

// ---- control channel ----

void RemoteSessionViewModel::sendControl(const nlohmann::json& message) {
  if (!link_->isChannelOpen()) return;
  link_->sendText(protocol::toWireText(message));
}

void RemoteSessionViewModel::handleControlChannelText(const std::string& data, bool binary) {
  if (!shown_) return;
  if (auto message = control::parseViewerInbound(protocol::WireFrame{data, binary})) {
    handleControlChannelMessage(*message);
  }
}

void RemoteSessionViewModel::handleControlChannelMessage(const control::ViewerInbound& message) {
  if (!shown_) return;
  std::visit(
      [this](const auto& parsed) {
        using Message = std::decay_t<decltype(parsed)>;
        if constexpr (std::is_same_v<Message, control::PinChallenge>) {
          handlePinChallenge(parsed);
        } else if constexpr (std::is_same_v<Message, control::PinOk>) {
          handlePinOk(parsed);
        } else if constexpr (std::is_same_v<Message, control::PinFailed>) {
          handlePinFailed(parsed);
        } else if constexpr (std::is_same_v<Message, control::PinNotConfigured>) {
          hangupAndPop(textOr(parsed.error, texts::kPinNotConfigured));
        } else if constexpr (std::is_same_v<Message, control::SessionExpired>) {
          hangupAndPop(textOr(parsed.reason, texts::kSessionExpired));
        } else if constexpr (std::is_same_v<Message, control::Pong>) {
          handlePong(parsed);
        } else if constexpr (std::is_same_v<Message, control::DisplayInfo>) {
          updateRemoteGeometry(parsed);
          emit changed();
        } else if constexpr (std::is_same_v<Message, control::ImeState>) {
          if (parsed.koreanAvailable == false) showToast(qtext(texts::kNoKoreanInputSource));
          if (parsed.isKorean == remoteImeKorean_) return;
          remoteImeKorean_ = parsed.isKorean;
          emit changed();
        } else if constexpr (std::is_same_v<Message, control::HostPermissions>) {
          handleHostPermissions(parsed);
        } else if constexpr (std::is_same_v<Message, control::PresetError>) {
          showToast(QStringLiteral("⚠️ ") + textOr(parsed.error, texts::kPresetFailed));
        } else if constexpr (std::is_same_v<Message, control::ClipboardSync>) {
          handleClipboardSync(parsed);
        } else if constexpr (std::is_same_v<Message, control::FileResult>) {
          handleFileResult(parsed);
        }
      },
      message);
}

template <typename Geometry>
void RemoteSessionViewModel::updateRemoteGeometry(const Geometry& message) {
  if (message.logicalWidth && message.logicalHeight && *message.logicalWidth > 0 && *message.logicalHeight > 0) {
    constexpr std::int64_t kLimit = 1 << 20;  // far beyond any screen; keeps the arithmetic sane
    remoteLogicalWidth_ = int(std::min(*message.logicalWidth, kLimit));
    remoteLogicalHeight_ = int(std::min(*message.logicalHeight, kLimit));
    hostReportedGeometry_ = true;
  }
  if constexpr (requires { message.activePresetId; }) {
    if (message.activePresetId) activePresetId_ = *message.activePresetId;
  }
  if constexpr (requires { message.presets; }) {
    if (message.presets && !message.presets->empty()) displayPresets_ = *message.presets;
  }
}

void RemoteSessionViewModel::handlePinChallenge(const control::PinChallenge& challenge) {
  if (!challengeBindsSession(challenge, sessionId_, localDtlsFp_, hostDtlsFp_)) {
    return hangupAndPop(qtext(texts::kBindingFailed));
  }
  updateRemoteGeometry(challenge);
  connectStep_ = 3;
  pendingChallenge_ = challenge;
  pinOverlayVisible_ = true;
  pinDigits_.clear();
  statusText_ = qtext(texts::kAwaitingPin);
  // Pings while the PIN pad is up too: unanswered (the host answers only after the PIN), they
  // tell the host this viewer is still there, so one that went away is not waited for.
  if (!pingTimer_.isActive()) pingTimer_.start(timings_.controlPing);
  emit changed();
  emit pinFocusRequested();
}

void RemoteSessionViewModel::handlePinOk(const control::PinOk& ok) {
  updateRemoteGeometry(ok);
  connectStep_ = 4;
  pinOverlayVisible_ = false;
  unlocked_ = true;
  remoteImeKorean_ = ok.isKorean;
  if (ok.accessibilityGranted) hostAccessibilityGranted_ = *ok.accessibilityGranted;
  statusText_ = qtext(texts::kConnected);
  startUnlockedServices();
  applyQualityProfile(qualityProfileId_);
  emit changed();
  syncDesktopCanvasCapture();
}

void RemoteSessionViewModel::handlePinFailed(const control::PinFailed& failed) {
  emit shakeRequested();
  constexpr std::int64_t kLimit = 1'000'000;
  attemptsRemaining_ = int(std::clamp<std::int64_t>(failed.attemptsRemaining, -kLimit, kLimit));
  pinDigits_.clear();
  if (failed.nonce && !failed.nonce->empty() && pendingChallenge_) pendingChallenge_->nonce = *failed.nonce;
  const std::int64_t lockedSec = failed.lockedRemainingSec.value_or(0);
  if (lockedSec > 0) return startPinLockout(std::min<std::int64_t>(lockedSec, kLimit));
  if (attemptsRemaining_ < 1) return hangupAndPop(qtext(texts::kPinAttemptsExhausted));
  emit changed();
}

void RemoteSessionViewModel::startPinLockout(std::int64_t lockedSec) {
  // The host ends the connection now; the PIN pad stays and counts the lock-out down, so the
  // user sees how long it holds instead of a notice that is gone in seconds.
  pinLockoutEndsMs_ = nowMs_() + lockedSec * 1000;
  sendHangup(std::string(texts::kPinLockedPrefix) + std::to_string(lockedSec) + texts::kPinLockedSuffix);
  endConnection();
  emit changed();
}

std::optional<std::int64_t> RemoteSessionViewModel::pinLockoutRemainingSec() const {
  if (!pinLockoutEndsMs_) return std::nullopt;
  return std::max<std::int64_t>(0, (*pinLockoutEndsMs_ - nowMs_() + 999) / 1000);
}

void RemoteSessionViewModel::handlePong(const control::Pong& pong) {
  const auto ts = pong.tsMillis();
  if (!ts || *ts <= 0) return;
  pingLiveness_.answered();
  const std::int64_t latency = std::max<std::int64_t>(1, nowMs_() - *ts);
  if (latencyMs_ == latency) return;
  latencyMs_ = latency;
  emit changed();
}

void RemoteSessionViewModel::handleHostPermissions(const control::HostPermissions& permissions) {
  if (!permissions.accessibilityGranted || *permissions.accessibilityGranted == hostAccessibilityGranted_) return;
  hostAccessibilityGranted_ = *permissions.accessibilityGranted;
  emit changed();
  if (hostAccessibilityGranted_) showToast(qtext(texts::kAccessibilityGranted));
}

void RemoteSessionViewModel::handleClipboardSync(const control::ClipboardSync& sync) {
  clipboard_.applyRemote(QString::fromStdString(sync.text));
}

void RemoteSessionViewModel::handleFileResult(const control::FileResult& result) {
  const QString name = result.fileName.empty() ? QStringLiteral("파일") : qtext(result.fileName);
  if (result.error && !result.error->empty()) {
    // Refused while it still streams: nothing more of it goes, the next file does.
    files_.refused(result.transferId);
    return showToast(QStringLiteral("⚠️ 파일 전송 실패 (") + name + QStringLiteral("): ") + qtext(*result.error));
  }
  if (result.savedPath) return showToast(QStringLiteral("✅ 전송 완료: ") + qtext(*result.savedPath));
  showToast(QStringLiteral("✅ ") + name + QStringLiteral(" 전송 완료 (원격 다운로드/Quorvex 폴더)"));
}

// ---- PIN entry ----

void RemoteSessionViewModel::onPinDigitTap(int digit) {
  if (!shown_ || unlocked_ || pinLockoutEndsMs_ || digit < 0 || digit > 9 || pinDigits_.size() >= kPinLength) return;
  pinDigits_.push_back(char('0' + digit));
  emit changed();
  if (pinDigits_.size() == kPinLength) submitPin();
}

void RemoteSessionViewModel::onPinBackspace() {
  if (!shown_ || pinDigits_.empty()) return;
  pinDigits_.pop_back();
  emit changed();
}

void RemoteSessionViewModel::handlePinPadAction(const std::string& action) {
  if (!shown_ || !pinOverlayVisible_ || unlocked_) return;
  if (action == "backspace") return onPinBackspace();
  if (action == "escape") return hangupAndPop();
  if (action.size() == 1 && action[0] >= '0' && action[0] <= '9') onPinDigitTap(action[0] - '0');
}

void RemoteSessionViewModel::submitPin() {
  if (!shown_ || !pendingChallenge_ || pinDigits_.size() != kPinLength || localDtlsFp_.empty() || hostDtlsFp_.empty()) {
    return;
  }
  // One proof at a time: the PBKDF2 runs off the event loop and the digits stay until
  // the host answers.
  if (proofInFlight_) return;
  const control::PinChallenge& challenge = *pendingChallenge_;
  const std::int64_t iterations = challenge.iterationsOrDefault();
  auto refuse = [this] { hangupAndPop(qtext(texts::kPinParametersRefused)); };
  // Refused here already so an absurd count never reaches the worker thread.
  if (iterations < kMinPinIterations || iterations > kMaxPinIterations) return refuse();
  proofInFlight_ = true;
  QPointer<RemoteSessionViewModel> self(this);
  ViewerCryptoIdentity::computeScramV2PinProofAsync(
      this, hostDtlsFp_, iterations, challenge.nonce.value_or(""), challenge.salt.value_or(""), sessionId_, pinDigits_,
      localDtlsFp_, [self](Result<std::string> proof) {
        if (!self) return;
        self->proofInFlight_ = false;
        if (!self->shown_) return;
        if (!proof) return self->hangupAndPop(qtext(texts::kPinParametersRefused));
        control::PinResponse response;
        response.scheme = std::string(control::kScramScheme);
        response.proof = proof.value();
        response.desktopViewer = true;
        self->sendControl(response.toJson());
      });
}

// ---- unlocked session ----

void RemoteSessionViewModel::startUnlockedServices() {
  pingLiveness_.reset();
  pingTimer_.start(timings_.controlPing);
  clipboardTimer_.start(timings_.clipboardPoll);
}

void RemoteSessionViewModel::sendControlPing() {
  if (!shown_) return;
  if (!unlocked_) return sendControl(control::Ping{}.toJson());
  if (!pingLiveness_.mayPing()) return hangupAndPop(qtext(texts::kHostNotAnswering));
  pingLiveness_.pinged();
  control::Ping ping;
  ping.ts = nowMs_();
  sendControl(ping.toJson());
}

QString clipboardTooLargeNotice(std::size_t wireBytes) {
  return QStringLiteral("⚠️ 클립보드 텍스트가 너무 커서(%1KB) 원격 PC로 보내지 않았습니다. 한 번에 %2KB까지 보낼 수 있습니다.")
      .arg((wireBytes + 1023) / 1024)
      .arg(kMaxControlMessageBytes / 1024 - 1);
}

void RemoteSessionViewModel::pollClipboard() {
  if (!shown_ || !unlocked_) return;
  const auto text = clipboard_.pollLocal();
  if (!text || !link_->isChannelOpen()) return;
  const std::string wire = protocol::toWireText(control::ClipboardSet{text->toStdString()}.toJson());
  // A message over the channel's limit is refused whole: say so once, never count it as sent.
  if (wire.size() > kMaxControlMessageBytes || !link_->sendText(wire)) {
    clipboard_.markUnsendable(*text);
    return showToast(clipboardTooLargeNotice(wire.size()));
  }
  clipboard_.markSent(*text);
}

void RemoteSessionViewModel::applyQualityProfile(const std::string& profileId) {
  const QualityProfile& profile = qualityProfileFor(profileId);
  qualityProfileId_ = std::string(profile.id);
  control::SetQuality quality;
  quality.fps = profile.fps;
  quality.maxBitrateKbps = profile.maxBitrateKbps;
  quality.maxSide = profile.maxSide;
  quality.showsCursor = showsRemoteCursor_;
  sendControl(quality.toJson());
  emit changed();
}

void RemoteSessionViewModel::pickAndSendFiles() {
  if (!shown_ || files_.sending()) return;
  if (window_ == nullptr) return;
  window_->setRemoteCanvasActive(false, cmdSpaceTogglesKorean_);
  QPointer<RemoteSessionViewModel> self(this);
  window_->pickFiles(this, [self](const QStringList& paths) {
    if (!self || !self->shown_) return;
    self->syncDesktopCanvasCapture();
    if (!paths.isEmpty()) self->sendFilesOverDataChannel(paths);
  });
}

void RemoteSessionViewModel::sendFilesOverDataChannel(const QStringList& paths) {
  if (!shown_ || !unlocked_ || files_.sending() || paths.isEmpty()) return;
  if (!link_->isChannelOpen()) return showToast(qtext(texts::kChannelNotOpen));
  files_.send(paths);
}

void RemoteSessionViewModel::setDragHovering(bool hovering) {
  if (!shown_ || hovering == dragHovering_) return;
  dragHovering_ = hovering;
  emit changed();
}

void RemoteSessionViewModel::setClipboardSyncEnabled(bool enabled) {
  if (enabled == clipboard_.enabled()) return;
  clipboard_.setEnabled(enabled);
  emit changed();
}

void RemoteSessionViewModel::handleLocalWindowBlur() {
  if (!shown_) return;
  input_.forgetHeldInput();
  if (unlocked_) sendControl(control::ReleaseAllKeys{}.toJson());
}

// ---- remote input ----

void RemoteSessionViewModel::canvasPointerDown(QPointF position, QSizeF canvasSize, bool secondaryHeld,
                                               bool middleHeld) {
  if (!shown_ || !unlocked_) return;
  if (textBarVisible_) {
    textBarVisible_ = false;
    emit changed();
  }
  syncDesktopCanvasCapture();
  input_.pointerDown(position, canvasSize, RemoteInputMapper::pressedButton(secondaryHeld, middleHeld));
}

void RemoteSessionViewModel::canvasPointerMove(QPointF position, QSizeF canvasSize, bool buttonHeld) {
  if (!shown_ || !unlocked_) return;
  if (buttonHeld && input_.heldButton()) return input_.pointerDrag(position, canvasSize);
  if (isFullScreen_) revealToolbarFor(position.y());
  const bool over = input_.pointerHover(position, canvasSize);
  if (over != pointerOverVideo_) {
    pointerOverVideo_ = over;
    if (showsRemoteCursor_) emit changed();
  }
}

void RemoteSessionViewModel::canvasPointerUp(QPointF position, QSizeF canvasSize) {
  if (!shown_ || !unlocked_) return;
  input_.pointerUp(position, canvasSize);
}

void RemoteSessionViewModel::canvasPointerCancel() {
  if (!shown_ || !unlocked_) return;
  input_.pointerCancel();
}

void RemoteSessionViewModel::canvasPointerLeft() {
  if (!shown_ || !showsRemoteCursor_ || !pointerOverVideo_) return;
  pointerOverVideo_ = false;
  emit changed();
}

void RemoteSessionViewModel::canvasWheel(QPointF position, QSizeF canvasSize, QPointF pixelDelta) {
  if (!shown_ || !unlocked_) return;
  input_.wheel(position, canvasSize, pixelDelta);
}

void RemoteSessionViewModel::canvasPan(QPointF position, QSizeF canvasSize, QPointF panDelta, double scale) {
  if (!shown_ || !unlocked_) return;
  input_.pan(position, canvasSize, panDelta, scale);
}

void RemoteSessionViewModel::handleNativeKeyEvent(const NativeDesktopKeyEvent& event) {
  if (!shown_ || !unlocked_ || textBarVisible_) return;
  input_.key(event, mapMacCmdToWinCtrl_ && !platformRules_.hostIsMac);
}

void RemoteSessionViewModel::toggleRemoteIme() {
  if (!shown_ || !unlocked_) return;
  sendControl(control::ToggleIme{}.toJson());
  // A Mac host reports its new source; the others are shown switched at once (and correct
  // it when they report).
  if (!platformRules_.hostIsMac) {
    remoteImeKorean_ = !remoteImeKorean_;
    emit changed();
  }
}

void RemoteSessionViewModel::sendMacro(const std::string& name) {
  if (!shown_ || !unlocked_) return;
  sendControl(control::Macro{name}.toJson());
}

bool RemoteSessionViewModel::submitTextBar(const QString& text) {
  if (!shown_ || !unlocked_ || text.isEmpty()) return false;
  input_.text(text);
  return true;
}

// ---- toolbar ----

void RemoteSessionViewModel::applyRemoteDisplayPreset(const std::string& presetId) {
  if (!shown_) return;
  activePresetId_ = presetId;
  sendControl(control::SetDisplayPreset{presetId}.toJson());
  emit changed();
}

void RemoteSessionViewModel::setShowsRemoteCursor(bool shows) {
  if (!shown_ || shows == showsRemoteCursor_) return;
  showsRemoteCursor_ = shows;
  applyQualityProfile(qualityProfileId_);
  emit changed();
}

void RemoteSessionViewModel::setMapMacCmdToWinCtrl(bool map) {
  if (map == mapMacCmdToWinCtrl_) return;
  mapMacCmdToWinCtrl_ = map;
  emit changed();
}

void RemoteSessionViewModel::setCmdSpaceTogglesKorean(bool toggles) {
  if (toggles == cmdSpaceTogglesKorean_) return;
  cmdSpaceTogglesKorean_ = toggles;
  emit changed();
  syncDesktopCanvasCapture();
}

void RemoteSessionViewModel::setTextBarVisible(bool visible) {
  if (!shown_ || visible == textBarVisible_) return;
  textBarVisible_ = visible;
  emit changed();
  syncDesktopCanvasCapture();
}

void RemoteSessionViewModel::setMenuOpen(bool open) {
  if (!shown_ || open == menuOpen_) return;
  menuOpen_ = open;
  emit changed();
  syncDesktopCanvasCapture();
}

void RemoteSessionViewModel::toggleFullScreen() {
  if (shown_ && window_) window_->toggleFullScreen();
}

void RemoteSessionViewModel::chooseControlMenuEntry(const std::string& value) {
  if (!shown_) return;
  if (value == "spotlight") return sendMacro("win_start");
  if (value == "task_manager" || value == "app_switch") return sendMacro(value);
  if (value == "toggle_clipboard") return setClipboardSyncEnabled(!clipboard_.enabled());
  if (value == "toggle_cmd_space") return setCmdSpaceTogglesKorean(!cmdSpaceTogglesKorean_);
  if (value == "toggle_cmd_to_ctrl") return setMapMacCmdToWinCtrl(!mapMacCmdToWinCtrl_);
  if (value == "toggle_remote_cursor") return setShowsRemoteCursor(!showsRemoteCursor_);
  if (value == "toggle_text_bar") return setTextBarVisible(!textBarVisible_);
}

void RemoteSessionViewModel::setFullScreen(bool fullScreen) {
  if (!shown_) return;
  isFullScreen_ = fullScreen;
  if (!fullScreen) toolbarRevealed_ = false;
  emit changed();
}

void RemoteSessionViewModel::toolbarPointerEntered() {
  if (isFullScreen_) setToolbarRevealed(true);
}

void RemoteSessionViewModel::toolbarPointerLeft() {
  if (isFullScreen_ && !menuOpen_) setToolbarRevealed(false);
}

void RemoteSessionViewModel::revealToolbarFor(double canvasY) {
  if (canvasY <= kRevealEdge) {
    setToolbarRevealed(true);
  } else if (canvasY > kHideDistance && !menuOpen_) {
    setToolbarRevealed(false);
  }
}

void RemoteSessionViewModel::setToolbarRevealed(bool revealed) {
  if (!shown_ || revealed == toolbarRevealed_) return;
  toolbarRevealed_ = revealed;
  emit changed();
}

void RemoteSessionViewModel::requestHostPermissions() { sendControl(control::RequestHostPermissions{}.toJson()); }

void RemoteSessionViewModel::syncDesktopCanvasCapture() {
  if (!shown_) return;
  const bool active = canvasActive();
  if (window_) window_->setRemoteCanvasActive(active, cmdSpaceTogglesKorean_);
  if (active) emit canvasFocusRequested();
}

bool RemoteSessionViewModel::showsPermissionWarning() const {
  return unlocked_ && host_.platform == kPlatformMacos && !hostAccessibilityGranted_;
}

double RemoteSessionViewModel::remoteAspect() const {
  if (!hostReportedGeometry_) {
    if (auto frame = link_ ? link_->latestFrame() : nullptr; frame && frame->width > 0 && frame->height > 0) {
      return double(frame->width) / double(frame->height);
    }
  }
  return double(remoteLogicalWidth_) / double(remoteLogicalHeight_);
}

std::shared_ptr<const webrtc::VideoReceiver::Frame> RemoteSessionViewModel::latestFrame() const {
  return link_ && !tornDown_ ? link_->latestFrame() : nullptr;
}

// ---- time ----

void RemoteSessionViewModel::onTick() {
  if (!shown_) return;
  if (pinLockoutEndsMs_) {
    if (*pinLockoutRemainingSec() == 0) return hangupAndPop(qtext(texts::kPinLockoutOver));
    emit changed();
    return;
  }
  const bool usedUp = countdown_.tick(nowMs_(), unlocked_);
  // The countdown moves every second, so this change carries the path's figures too.
  if (unlocked_) readPathStats();
  emit changed();
  if (usedUp) hangupAndPop(qtext(texts::kTicketUsedUp));
}

QString RemoteSessionViewModel::formatRemaining(std::int64_t seconds) {
  return qtext(SessionCountdown::formatRemaining(seconds));
}

QString RemoteSessionViewModel::formatBitrate(int bps) {
  const double bitsPerSecond = std::max(bps, 0);
  const long kbps = std::lround(bitsPerSecond / 1e3);
  if (kbps < 1000) return QStringLiteral("%1 kbit/s").arg(kbps);
  return QStringLiteral("%1 Mbit/s").arg(bitsPerSecond / 1e6, 0, 'f', 1);
}

void RemoteSessionViewModel::readPathStats() {
  const webrtc::VideoReceiver::PathStats path = link_->pathStats();
  receiveBitrateBps_ = std::max(path.incomingBps, 0);
  networkSlow_ = path.limitedByPath;
}

void RemoteSessionViewModel::showToast(const QString& text) {
  if (shown_) emit toastRequested(text);
}

}  // namespace quorvex::viewer
