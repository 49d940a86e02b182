#include "viewer/app/screens/session/remote_session_view_model.hpp"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "common/protocol/device_platform.hpp"
#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "viewer/app/screens/session/session_handshake.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;
namespace signaling = protocol::signaling;
namespace texts = session_texts;

namespace {

QString qtext(const char* text) { return QString::fromUtf8(text); }

// The message's text when it has a non-empty one, else the fallback.
QString textOr(const std::optional<std::string>& text, const char* fallback) {
  return text && !text->empty() ? QString::fromStdString(*text) : qtext(fallback);
}

}  // namespace

RemoteSessionViewModel::RemoteSessionViewModel(Dependencies dependencies, RemoteHostDevice host,
                                               SessionApproval approval, QObject* parent)
    : QObject(parent),
      window_(dependencies.window),
      nowMs_(std::move(dependencies.nowMs)),
      timings_(dependencies.timings),
      host_(std::move(host)),
      approval_(std::move(approval)),
      connection_(dependencies.services, std::move(dependencies.link), host_, approval_,
                  {timings_.iceConnectTimeout, timings_.networkLossGrace}),
      pin_([this](const nlohmann::json& message) { connection_.sendControl(message); }, nowMs_),
      transfers_(connection_.link(), dependencies.clipboard, {timings_.clipboardPoll, timings_.files}),
      toolbar_([this](const nlohmann::json& message) { connection_.sendControl(message); }, window_),
      input_([this](const nlohmann::json& message) { connection_.sendControl(message); },
             [this] { return remoteAspect(); }, nowMs_),
      pingLiveness_(timings_.unansweredPingLimit) {
  connectParts();
  connect(&tickTimer_, &QTimer::timeout, this, &RemoteSessionViewModel::onTick);
  connect(&pingTimer_, &QTimer::timeout, this, &RemoteSessionViewModel::sendControlPing);
}

// Does nothing after hangupAndPop, which has already torn down; otherwise this is where the host
// learns that the viewer left.
RemoteSessionViewModel::~RemoteSessionViewModel() { teardown(); }

void RemoteSessionViewModel::connectParts() {
  connect(&connection_, &SessionConnection::failed, this, [this](const QString& message) { hangupAndPop(message); });
  connect(&connection_, &SessionConnection::controlMessage, this,
          &RemoteSessionViewModel::handleControlChannelMessage);
  connect(&connection_, &SessionConnection::frameReady, this, [this] {
    if (shown_) emit frameReady();
  });
  connect(&pin_, &SessionPinEntry::cancelled, this, [this] { hangupAndPop(); });
  connect(&pin_, &SessionPinEntry::ended, this, [this](const QString& message) { hangupAndPop(message); });
  connect(&pin_, &SessionPinEntry::lockedOutFor, this, &RemoteSessionViewModel::startPinLockout);
  connect(&pin_, &SessionPinEntry::shakeRequested, this, &RemoteSessionViewModel::shakeRequested);
  connect(&pin_, &SessionPinEntry::focusRequested, this, &RemoteSessionViewModel::pinFocusRequested);
  connect(&transfers_, &SessionTransfers::toastRequested, this, &RemoteSessionViewModel::showToast);
  connect(&toolbar_, &SessionToolbarModel::keyboardOwnerChanged, this,
          &RemoteSessionViewModel::syncDesktopCanvasCapture);
}

// ---- life ----

void RemoteSessionViewModel::start() {
  if (started_) return;
  started_ = true;
  platformRules_ = sessionPlatformRules(host_.platform, kDevicePlatform);
  toolbar_.setMapMacCmdToWinCtrl(platformRules_.offersCmdToCtrlMapping);
  countdown_ = SessionCountdown(approval_.initialRemainingSec(), approval_.expiresAtMs);
  connection_.start(approval_.sessionIdAt(nowMs_()));
  if (!shown_) return;  // the offer could not be made
  tickTimer_.start(timings_.tick);
  if (window_) {
    QPointer<RemoteSessionViewModel> self(this);
    window_->isFullScreen(this, [self](bool fullScreen) {
      if (self && self->shown_ && fullScreen != self->toolbar_.isFullScreen()) self->toolbar_.setFullScreen(fullScreen);
    });
  }
}

void RemoteSessionViewModel::hangupAndPop(std::optional<QString> message) {
  if (!shown_) return;
  if (window_) window_->setRemoteCanvasActive(false, toolbar_.cmdSpaceTogglesKorean());
  connection_.sendHangup(message ? message->toStdString() : std::string(signaling::kHangupUserExit));
  shown_ = false;
  teardown();
  emit left(message.value_or(QString()));
}

void RemoteSessionViewModel::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  // Still shown: the screen goes without hangupAndPop (its window closed). The host is told
  // through the relay, and the connection's close below resets the channel under it.
  if (shown_ && started_) connection_.sendHangup(std::string(signaling::kHangupUserExit));
  shown_ = false;
  tickTimer_.stop();
  pin_.close();
  toolbar_.close();
  endConnection();
}

void RemoteSessionViewModel::endConnection() {
  pingTimer_.stop();
  transfers_.close();
  connection_.close();
}

void RemoteSessionViewModel::startPinLockout(std::int64_t lockedSec) {
  // The host ends the connection now; the PIN pad stays and counts the lock-out down.
  connection_.sendHangup(std::string(texts::kPinLockedPrefix) + std::to_string(lockedSec) + texts::kPinLockedSuffix);
  endConnection();
}

// ---- the host's messages ----

void RemoteSessionViewModel::handleControlChannelMessage(const control::ViewerInbound& message) {
  if (!shown_) return;
  std::visit(protocol::Overloaded{
                 [this](const control::PinChallenge& challenge) { handlePinChallenge(challenge); },
                 [this](const control::PinOk& ok) { handlePinOk(ok); },
                 [this](const control::PinFailed& failed) { pin_.refused(failed); },
                 [this](const control::PinNotConfigured& refusal) {
                   hangupAndPop(textOr(refusal.error, texts::kPinNotConfigured));
                 },
                 [this](const control::SessionExpired& expired) {
                   hangupAndPop(textOr(expired.reason, texts::kSessionExpired));
                 },
                 [this](const control::Pong& pong) { handlePong(pong); },
                 [this](const control::DisplayInfo& info) {
                   updateRemoteGeometry(info);
                   emit changed();
                 },
                 [this](const control::ImeState& ime) {
                   if (ime.koreanAvailable == false) showToast(qtext(texts::kNoKoreanInputSource));
                   if (ime.isKorean == remoteImeKorean_) return;
                   remoteImeKorean_ = ime.isKorean;
                   emit changed();
                 },
                 [this](const control::HostPermissions& permissions) { handleHostPermissions(permissions); },
                 [this](const control::PresetError& error) {
                   showToast(QStringLiteral("⚠️ ") + textOr(error.error, texts::kPresetFailed));
                 },
                 [this](const control::ClipboardSync& sync) { transfers_.clipboardSynced(sync); },
                 [this](const control::FileResult& result) { transfers_.fileResult(result); },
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
  std::optional<std::string> activePresetId;
  std::optional<std::vector<control::DisplayPreset>> presets;
  if constexpr (requires { message.activePresetId; }) activePresetId = message.activePresetId;
  if constexpr (requires { message.presets; }) presets = message.presets;
  toolbar_.adoptHostDisplays(activePresetId, presets);
}

void RemoteSessionViewModel::handlePinChallenge(const control::PinChallenge& challenge) {
  const std::string& sessionId = connection_.sessionId();
  if (!challengeBindsSession(challenge, sessionId, connection_.localDtlsFp(), connection_.hostDtlsFp())) {
    return hangupAndPop(qtext(texts::kBindingFailed));
  }
  updateRemoteGeometry(challenge);
  connection_.setProgress(3, qtext(texts::kAwaitingPin));
  // Pings while the PIN pad is up too: unanswered (the host answers only after the PIN), they
  // tell the host this viewer is still there, so one that went away is not waited for.
  if (!pingTimer_.isActive()) pingTimer_.start(timings_.controlPing);
  emit changed();
  pin_.challenged(challenge, {sessionId, connection_.localDtlsFp(), connection_.hostDtlsFp()});
}

void RemoteSessionViewModel::handlePinOk(const control::PinOk& ok) {
  updateRemoteGeometry(ok);
  unlocked_ = true;
  remoteImeKorean_ = ok.isKorean;
  if (ok.accessibilityGranted) hostAccessibilityGranted_ = *ok.accessibilityGranted;
  connection_.setProgress(kConnectStepCount, qtext(texts::kConnected));
  pin_.accepted();
  pingLiveness_.reset();
  pingTimer_.start(timings_.controlPing);
  transfers_.start();
  toolbar_.applyQualityProfile(toolbar_.qualityProfileId());
  emit changed();
  syncDesktopCanvasCapture();
}

void RemoteSessionViewModel::handlePong(const control::Pong& pong) {
  const auto ts = pong.tsMillis();
  // A pong without a usable time neither gives a latency nor counts as a sign of life.
  if (!ts || *ts <= 0) return;
  pingLiveness_.answered();
  // The time is the one sendControlPing put in, so both readings come from this viewer's clock and
  // the difference is the full round trip. An answer within the same millisecond, or a clock set
  // back meanwhile, shows as 1.
  const std::int64_t latency = std::max<std::int64_t>(1, nowMs_() - *ts);
  if (latencyMs_ == latency) return;
  latencyMs_ = latency;
  emit changed();
}

void RemoteSessionViewModel::handleHostPermissions(const control::HostPermissions& permissions) {
  // Only a change matters: a repeated report neither redraws nor shows the granted notice again.
  if (!permissions.accessibilityGranted || *permissions.accessibilityGranted == hostAccessibilityGranted_) return;
  hostAccessibilityGranted_ = *permissions.accessibilityGranted;
  emit changed();
  if (hostAccessibilityGranted_) showToast(qtext(texts::kAccessibilityGranted));
}

void RemoteSessionViewModel::sendControlPing() {
  if (!shown_) return;
  if (!unlocked_) return connection_.sendControl(control::Ping{}.toJson());
  if (!pingLiveness_.mayPing()) return hangupAndPop(qtext(texts::kHostNotAnswering));
  pingLiveness_.pinged();
  control::Ping ping;
  ping.ts = nowMs_();
  connection_.sendControl(ping.toJson());
}

// ---- actions across the parts ----

void RemoteSessionViewModel::pickAndSendFiles() {
  if (!shown_ || transfers_.sending()) return;
  if (window_ == nullptr) return;
  window_->setRemoteCanvasActive(false, toolbar_.cmdSpaceTogglesKorean());
  QPointer<RemoteSessionViewModel> self(this);
  window_->pickFiles(this, [self](const QStringList& paths) {
    if (!self || !self->shown_) return;
    self->syncDesktopCanvasCapture();
    if (!paths.isEmpty()) self->transfers_.sendFiles(paths);
  });
}

void RemoteSessionViewModel::handleLocalWindowBlur() {
  if (!shown_) return;
  input_.forgetHeldInput();
  if (unlocked_) connection_.sendControl(control::ReleaseAllKeys{}.toJson());
}

void RemoteSessionViewModel::chooseControlMenuEntry(const std::string& value) {
  if (!shown_) return;
  if (value == "spotlight") return sendMacro("win_start");
  if (value == "task_manager" || value == "app_switch") return sendMacro(value);
  if (value == "toggle_clipboard") return transfers_.setClipboardSyncEnabled(!transfers_.clipboardSyncEnabled());
  if (value == "toggle_cmd_space") return toolbar_.setCmdSpaceTogglesKorean(!toolbar_.cmdSpaceTogglesKorean());
  if (value == "toggle_cmd_to_ctrl") return toolbar_.setMapMacCmdToWinCtrl(!toolbar_.mapMacCmdToWinCtrl());
  if (value == "toggle_remote_cursor") return toolbar_.setShowsRemoteCursor(!toolbar_.showsRemoteCursor());
  if (value == "toggle_text_bar") return toolbar_.setTextBarVisible(!toolbar_.textBarVisible());
}

void RemoteSessionViewModel::requestHostPermissions() {
  connection_.sendControl(control::RequestHostPermissions{}.toJson());
}

void RemoteSessionViewModel::syncDesktopCanvasCapture() {
  if (!shown_) return;
  const bool active = canvasActive();
  if (window_) window_->setRemoteCanvasActive(active, toolbar_.cmdSpaceTogglesKorean());
  if (active) emit canvasFocusRequested();
}

// ---- remote input ----

void RemoteSessionViewModel::canvasPointerDown(QPointF position, QSizeF canvasSize, bool secondaryHeld,
                                               bool middleHeld) {
  if (!shown_ || !unlocked_) return;
  // Closing the text bar hands the keyboard back to the canvas.
  if (toolbar_.textBarVisible()) {
    toolbar_.setTextBarVisible(false);
  } else {
    syncDesktopCanvasCapture();
  }
  input_.pointerDown(position, canvasSize, RemoteInputMapper::pressedButton(secondaryHeld, middleHeld));
}

void RemoteSessionViewModel::canvasPointerMove(QPointF position, QSizeF canvasSize, bool buttonHeld) {
  if (!shown_ || !unlocked_) return;
  if (buttonHeld && input_.heldButton()) return input_.pointerDrag(position, canvasSize);
  if (toolbar_.isFullScreen()) toolbar_.revealFor(position.y());
  const bool over = input_.pointerHover(position, canvasSize);
  if (over != pointerOverVideo_) {
    pointerOverVideo_ = over;
    if (toolbar_.showsRemoteCursor()) emit pointerOverVideoChanged();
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
  if (!shown_ || !toolbar_.showsRemoteCursor() || !pointerOverVideo_) return;
  pointerOverVideo_ = false;
  emit pointerOverVideoChanged();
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
  if (!shown_ || !unlocked_ || toolbar_.textBarVisible()) return;
  input_.key(event, toolbar_.mapMacCmdToWinCtrl() && !platformRules_.hostIsMac);
}

void RemoteSessionViewModel::toggleRemoteIme() {
  if (!shown_ || !unlocked_) return;
  connection_.sendControl(control::ToggleIme{}.toJson());
  // A Mac host reports its new source; the others are shown switched at once (and correct
  // it when they report).
  if (!platformRules_.hostIsMac) {
    remoteImeKorean_ = !remoteImeKorean_;
    emit changed();
  }
}

void RemoteSessionViewModel::sendMacro(const std::string& name) {
  if (!shown_ || !unlocked_) return;
  connection_.sendControl(control::Macro{name}.toJson());
}

// The result says whether the text was handed on, not whether it arrived: sendControl drops
// messages while the channel is closed.
bool RemoteSessionViewModel::submitTextBar(const QString& text) {
  if (!shown_ || !unlocked_ || text.isEmpty()) return false;
  input_.text(text);
  return true;
}

// ---- what the widgets show ----

bool RemoteSessionViewModel::showsPermissionWarning() const {
  return unlocked_ && host_.platform == kPlatformMacos && !hostAccessibilityGranted_;
}

double RemoteSessionViewModel::remoteAspect() const {
  if (!hostReportedGeometry_) {
    if (auto frame = connection_.latestFrame(); frame && frame->width > 0 && frame->height > 0) {
      return double(frame->width) / double(frame->height);
    }
  }
  return double(remoteLogicalWidth_) / double(remoteLogicalHeight_);
}

std::shared_ptr<const webrtc::VideoReceiver::Frame> RemoteSessionViewModel::latestFrame() const {
  return tornDown_ ? nullptr : connection_.latestFrame();
}

// ---- time ----

void RemoteSessionViewModel::onTick() {
  if (!shown_) return;
  if (pin_.lockedOut()) {
    if (*pin_.lockoutRemainingSec() == 0) return hangupAndPop(qtext(texts::kPinLockoutOver));
    pin_.tick();
    return;
  }
  const bool usedUp = countdown_.tick(nowMs_(), unlocked_);
  // The countdown moves every second, so this report carries the path's figures too.
  if (unlocked_) connection_.readPathStats();
  emit ticked();
  if (usedUp) hangupAndPop(qtext(texts::kTicketUsedUp));
}

QString RemoteSessionViewModel::formatRemaining(std::int64_t seconds) {
  return QString::fromStdString(SessionCountdown::formatRemaining(seconds));
}

QString RemoteSessionViewModel::formatBitrate(int bps) {
  const double bitsPerSecond = std::max(bps, 0);
  const long kbps = std::lround(bitsPerSecond / 1e3);
  if (kbps < 1000) return QStringLiteral("%1 kbit/s").arg(kbps);
  return QStringLiteral("%1 Mbit/s").arg(bitsPerSecond / 1e6, 0, 'f', 1);
}

void RemoteSessionViewModel::showToast(const QString& text) {
  // Once the session is over its closing text goes out with `left`, so later toasts are dropped.
  if (shown_) emit toastRequested(text);
}

}  // namespace quorvex::viewer
