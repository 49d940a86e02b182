#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "common/webrtc/webrtc_types.hpp"
#include "viewer/app/screens/session/clipboard_exchange.hpp"
#include "viewer/app/screens/session/control_ping_liveness.hpp"
#include "viewer/app/screens/native_desktop_key_event.hpp"
#include "viewer/app/screens/session/file_transfer_sender.hpp"
#include "viewer/app/screens/session/remote_input_mapper.hpp"
#include "viewer/app/screens/session/session_approval.hpp"
#include "viewer/app/screens/session/session_countdown.hpp"
#include "viewer/app/screens/session/session_peer_link.hpp"
#include "viewer/app/screens/session/session_platform_rules.hpp"
#include "viewer/app/screens/session/session_services.hpp"
#include "viewer/app/screens/session/session_window_port.hpp"
#include "viewer/app/services/remote_host_device.hpp"

namespace quorvex::viewer {

// Texts the session shows or sends as its hang-up reason.
namespace session_texts {
inline constexpr const char* kBooting = "원격 컴퓨터를 깨우고 연결을 준비하고 있어요...";
inline constexpr const char* kAnswerVerified = "가장 빠른 직접 연결 통로를 찾고 있어요...";
inline constexpr const char* kIceConnected = "안전하게 연결되었습니다 · 비밀번호를 입력해 주세요";
inline constexpr const char* kAwaitingPin = "기기 전용 6자리 보안 PIN 검증 대기";
inline constexpr const char* kConnected = "연결됨";
inline constexpr const char* kNoLocalFingerprint = "보안 인증서 지문 생성에 실패했습니다.";
inline constexpr const char* kAnswerFingerprintRejected = "호스트 보안 인증서 지문 검증에 실패하여 연결을 차단했습니다.";
inline constexpr const char* kAnswerSignatureRejected = "호스트 공개키 서명 검증에 실패하여 연결을 차단했습니다.";
inline constexpr const char* kIceFailed =
    "현재 네트워크 보안 설정으로 직접 연결이 제한되었습니다. 다른 Wi-Fi나 핫스팟에서 다시 시도해 주세요.";
inline constexpr const char* kHostOffline = "대상 PC가 오프라인입니다.";
inline constexpr const char* kHostNotAnswering = "대상 PC가 응답하지 않아 연결을 종료했습니다.";
inline constexpr const char* kNetworkLost = "네트워크 연결이 끊어져 세션을 종료했습니다.";
inline constexpr const char* kHostBusy = "대상 컴퓨터가 이미 다른 기기와 원격 연결 중입니다.";
inline constexpr const char* kHostHungUp = "대상 PC에서 연결을 종료했습니다.";
inline constexpr const char* kRelayError = "시그널링 보안 검증 오류가 발생했습니다.";
inline constexpr const char* kBindingFailed = "보안 채널 바인딩 검증에 실패했습니다.";
inline constexpr const char* kPinParametersRefused = "비정상적인 PIN 검증 파라미터를 차단했습니다.";
inline constexpr const char* kPinLockedPrefix = "보안 PIN 불일치 누적으로 ";
inline constexpr const char* kPinLockedSuffix = "초 동안 잠금되었습니다.";
inline constexpr const char* kPinLockoutOver = "PIN 잠금이 풀렸습니다. 다시 접속할 수 있습니다.";
inline constexpr const char* kPinAttemptsExhausted = "보안 PIN 5회 불일치로 연결이 자동 차단되었습니다.";
inline constexpr const char* kPinNotConfigured = "대상 PC에 6자리 보안 PIN이 아직 설정되지 않았습니다.";
inline constexpr const char* kSessionExpired = "이용 시간이 만료되었습니다.";
inline constexpr const char* kTicketUsedUp = "세션 티켓 이용 시간이 종료되었습니다.";
inline constexpr const char* kAccessibilityGranted =
    "✅ 원격 Mac 손쉬운 사용 권한이 활성화되어 마우스·키보드 제어가 시작됩니다!";
inline constexpr const char* kPresetFailed = "해상도 프리셋 변경 실패";
inline constexpr const char* kNoKoreanInputSource =
    "⚠️ 원격 PC에 한국어 입력기가 없어 한/영을 전환할 수 없습니다. 원격 PC에서 한국어 입력기를 추가해 주세요.";
inline constexpr const char* kChannelNotOpen = "⚠️ 아직 연결 통로가 열리지 않았습니다. 잠시 후 다시 시도해 주세요.";
}  // namespace session_texts

// The progress steps of the connection card.
inline constexpr int kConnectStepCount = 4;

// State and actions of one remote session with one host: the handshake through the relay,
// the PIN entry, the unlocked services, files and clipboard. Widgets render it and call its
// actions; it knows no widget. Lives on the event-loop thread.
// Said when a copied text is over what one control message carries.
QString clipboardTooLargeNotice(std::size_t wireBytes);

class RemoteSessionViewModel : public QObject {
  Q_OBJECT

 public:
  // How long ICE may take to connect before the session gives up with the failure notice.
  static constexpr std::chrono::milliseconds kIceConnectTimeout{25'000};
  // How long a connection may stay "disconnected" before the session counts it lost.
  static constexpr std::chrono::milliseconds kNetworkLossGrace{6'000};

  struct Timings {
    std::chrono::milliseconds tick{1'000};
    std::chrono::milliseconds controlPing{2'000};
    std::chrono::milliseconds iceConnectTimeout = kIceConnectTimeout;
    std::chrono::milliseconds networkLossGrace = kNetworkLossGrace;
    int unansweredPingLimit = ControlPingLiveness::kDefaultUnansweredLimit;
    std::chrono::milliseconds clipboardPoll{650};
    FileTransferSender::Timings files;
  };

  struct Dependencies {
    SessionServices& services;
    std::unique_ptr<SessionPeerLink> link;
    LocalClipboard& clipboard;
    SessionWindowPort* window = nullptr;  // none outside the window runner
    std::function<std::int64_t()> nowMs;  // the Unix clock in milliseconds
    Timings timings;
  };

  RemoteSessionViewModel(Dependencies dependencies, RemoteHostDevice host, const nlohmann::json& approval,
                         QObject* parent = nullptr);
  ~RemoteSessionViewModel() override;

  // --- life ---
  // The screen opened: session fields, the handshake (not awaited), the one-second tick.
  void start();
  // Ends the session from the viewer's side and leaves the screen; `message` is shown and
  // sent as the reason.
  void hangupAndPop(std::optional<QString> message = std::nullopt);
  // The screen goes away, whatever the cause: timers, subscription, channel and connection
  // end here; a session still running (the window closed) hangs up first, so the host
  // learns of it at once. Idempotent; nothing is reported afterwards.
  void teardown();
  bool shown() const { return shown_; }

  // --- what the widgets show ---
  const RemoteHostDevice& host() const { return host_; }
  const std::string& sessionId() const { return sessionId_; }
  int connectStep() const { return connectStep_; }
  const QString& statusText() const { return statusText_; }
  bool pinOverlayVisible() const { return pinOverlayVisible_; }
  bool unlocked() const { return unlocked_; }
  int pinDigitCount() const { return int(pinDigits_.size()); }
  int attemptsRemaining() const { return attemptsRemaining_; }
  // While the host's PIN lock-out holds: the seconds left (the connection has ended; the
  // PIN pad counts down and the screen leaves when it is over, or when the user closes it).
  std::optional<std::int64_t> pinLockoutRemainingSec() const;
  const std::optional<std::int64_t>& latencyMs() const { return latencyMs_; }
  // What the video's path carried at the last tick, while unlocked; nothing before the first
  // reading. Slow: the path pushed back, so the host sends less.
  std::optional<int> receiveBitrateBps() const { return unlocked_ ? receiveBitrateBps_ : std::nullopt; }
  bool networkSlow() const { return unlocked_ && networkSlow_; }
  std::int64_t remainingSec() const { return countdown_.remainingSec(); }
  const std::optional<std::int64_t>& expiresAtMs() const { return countdown_.expiresAtMs(); }
  bool remoteImeKorean() const { return remoteImeKorean_; }
  bool hostAccessibilityGranted() const { return hostAccessibilityGranted_; }
  bool showsPermissionWarning() const;
  int remoteLogicalWidth() const { return remoteLogicalWidth_; }
  int remoteLogicalHeight() const { return remoteLogicalHeight_; }
  // Width / height of the remote picture: the host's logical size, else the video's own.
  double remoteAspect() const;
  const std::string& activePresetId() const { return activePresetId_; }
  const std::vector<protocol::control::DisplayPreset>& displayPresets() const { return displayPresets_; }
  const std::string& qualityProfileId() const { return qualityProfileId_; }
  bool showsRemoteCursor() const { return showsRemoteCursor_; }
  bool mapMacCmdToWinCtrl() const { return mapMacCmdToWinCtrl_; }
  bool cmdSpaceTogglesKorean() const { return cmdSpaceTogglesKorean_; }
  const SessionPlatformRules& platformRules() const { return platformRules_; }
  bool textBarVisible() const { return textBarVisible_; }
  bool menuOpen() const { return menuOpen_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool toolbarRevealed() const { return toolbarRevealed_; }
  // In full screen the toolbar lies over the picture, slid out of view unless this holds.
  bool toolbarShownInFullScreen() const { return toolbarRevealed_ || menuOpen_; }
  bool pointerOverVideo() const { return pointerOverVideo_; }
  // The remote cursor is in the picture, so the local one is hidden over it.
  bool hidesLocalCursor() const { return unlocked_ && showsRemoteCursor_ && pointerOverVideo_; }
  // Whether the canvas takes the keyboard: unlocked, no text bar, no toolbar menu open.
  bool canvasActive() const { return shown_ && unlocked_ && !textBarVisible_ && !menuOpen_; }
  const RemoteInputMapper& input() const { return input_; }
  bool sendingFiles() const { return files_.sending(); }
  const QString& sendingFileName() const { return files_.fileName(); }
  double sendProgress() const { return files_.progress(); }
  bool dragHovering() const { return dragHovering_; }
  bool clipboardSyncEnabled() const { return clipboard_.enabled(); }
  const std::string& localDtlsFp() const { return localDtlsFp_; }
  const std::string& hostDtlsFp() const { return hostDtlsFp_; }
  // The newest decoded picture of the host's screen.
  std::shared_ptr<const webrtc::VideoReceiver::Frame> latestFrame() const;

  // --- PIN entry ---
  void onPinDigitTap(int digit);
  void onPinBackspace();
  // A key of the PIN entry as extractPinPadAction read it.
  void handlePinPadAction(const std::string& action);
  void submitPin();

  // --- unlocked session ---
  void sendControl(const nlohmann::json& message);
  void pickAndSendFiles();
  void sendFilesOverDataChannel(const QStringList& paths);
  void setDragHovering(bool hovering);
  void setClipboardSyncEnabled(bool enabled);
  void handleLocalWindowBlur();

  // --- remote input: pointer positions in canvas pixels, with the canvas size ---
  void canvasPointerDown(QPointF position, QSizeF canvasSize, bool secondaryHeld, bool middleHeld);
  // A move; `buttonHeld` when any button is down (a drag).
  void canvasPointerMove(QPointF position, QSizeF canvasSize, bool buttonHeld);
  void canvasPointerUp(QPointF position, QSizeF canvasSize);
  void canvasPointerCancel();
  void canvasPointerLeft();
  // A wheel turn in pixels, signed as the host counts (positive: up and left).
  void canvasWheel(QPointF position, QSizeF canvasSize, QPointF pixelDelta);
  void canvasPan(QPointF position, QSizeF canvasSize, QPointF panDelta, double scale = 1.0);
  void handleNativeKeyEvent(const NativeDesktopKeyEvent& event);
  void toggleRemoteIme();
  void sendMacro(const std::string& name);
  // The text bar's Enter or send button; answers whether anything was sent (the field is
  // then cleared).
  bool submitTextBar(const QString& text);

  // --- toolbar ---
  void applyRemoteDisplayPreset(const std::string& presetId);
  void setShowsRemoteCursor(bool shows);
  void setMapMacCmdToWinCtrl(bool map);
  void setCmdSpaceTogglesKorean(bool toggles);
  void setTextBarVisible(bool visible);
  // A toolbar menu opened or closed: the canvas gives up the keyboard meanwhile.
  void setMenuOpen(bool open);
  void toggleFullScreen();
  // An entry of the control menu: a remote shortcut or one of the switches.
  void chooseControlMenuEntry(const std::string& value);
  // The window reports full screen entered or left.
  void setFullScreen(bool fullScreen);
  void toolbarPointerEntered();
  void toolbarPointerLeft();

  // Full-screen toolbar reveal: within this distance of the top, and hidden again beyond
  // the second.
  static constexpr double kRevealEdge = 14;
  static constexpr double kHideDistance = 62;
  void requestHostPermissions();
  void applyQualityProfile(const std::string& profileId);
  // Tells the window whether the canvas takes the keyboard.
  void syncDesktopCanvasCapture();

  // --- what arrives (public for the tests that play the host and the relay) ---
  void handleSignalingMessage(const protocol::signaling::ViewerInbound& message);
  // One message of the control channel as it came off the wire.
  void handleControlChannelText(const std::string& data, bool binary);
  void handleControlChannelMessage(const protocol::control::ViewerInbound& message);
  void onTick();

  static QString formatRemaining(std::int64_t seconds);
  // A bit rate as the toolbar shows it: "2.4 Mbit/s" from 1 Mbit/s up, else "850 kbit/s".
  static QString formatBitrate(int bps);

 signals:
  // Any state the widgets show changed.
  void changed();
  void frameReady();
  void toastRequested(const QString& text);
  void shakeRequested();
  // After the redraw: the PIN entry wants the keyboard.
  void pinFocusRequested();
  // After the redraw: the canvas wants the keyboard.
  void canvasFocusRequested();
  // The session ended from the viewer's side; the screen leaves and shows the message.
  void left(const QString& message);

 private:
  void bootWebRtcSession();
  void sendOffer(const SessionPeerLink::Description& offer);
  void verifyAndApplyAnswer(const protocol::signaling::RtcAnswerDelivered& answer);
  void addRemoteCandidate(const protocol::signaling::RtcIceDelivered& message);
  void handleLocalCandidate(const webrtc::IceCandidate& candidate);
  void handleIceConnectionState(webrtc::IceConnectionState state);
  void handleChannelClosed();
  void sendHangup(const std::string& reason);
  void startPinLockout(std::int64_t lockedSec);
  // Timers, subscription, transfers, channel and connection stop; the screen's state stays.
  void endConnection();
  void raiseConnectStep(int step);
  void revealToolbarFor(double canvasY);
  void setToolbarRevealed(bool revealed);

  void handlePinChallenge(const protocol::control::PinChallenge& challenge);
  void handlePinOk(const protocol::control::PinOk& ok);
  void handlePinFailed(const protocol::control::PinFailed& failed);
  void handlePong(const protocol::control::Pong& pong);
  void handleHostPermissions(const protocol::control::HostPermissions& permissions);
  void handleClipboardSync(const protocol::control::ClipboardSync& sync);
  void handleFileResult(const protocol::control::FileResult& result);
  template <typename Geometry>
  void updateRemoteGeometry(const Geometry& message);

  void startUnlockedServices();
  void readPathStats();
  void sendControlPing();
  void pollClipboard();
  void showToast(const QString& text);

  SessionServices& services_;
  std::unique_ptr<SessionPeerLink> link_;
  SessionWindowPort* window_;
  std::function<std::int64_t()> nowMs_;
  Timings timings_;
  RemoteHostDevice host_;
  SessionApproval approval_;

  bool shown_ = true;
  bool started_ = false;
  bool tornDown_ = false;
  std::string sessionId_;
  int connectStep_ = 1;
  QString statusText_ = QString::fromUtf8(session_texts::kBooting);
  bool pinOverlayVisible_ = false;
  bool unlocked_ = false;
  std::string localDtlsFp_;
  std::string hostDtlsFp_;
  SessionCountdown countdown_{SessionApproval::kDefaultRemainingSec, std::nullopt};
  bool mapMacCmdToWinCtrl_ = true;
  SessionPlatformRules platformRules_;
  RemoteInputMapper input_;
  bool textBarVisible_ = false;
  bool menuOpen_ = false;
  bool isFullScreen_ = false;
  bool toolbarRevealed_ = false;
  bool pointerOverVideo_ = true;
  bool cmdSpaceTogglesKorean_ = true;

  std::optional<protocol::control::PinChallenge> pendingChallenge_;
  std::string pinDigits_;
  bool proofInFlight_ = false;
  int attemptsRemaining_ = 5;
  std::optional<std::int64_t> latencyMs_;
  std::optional<int> receiveBitrateBps_;
  bool networkSlow_ = false;
  bool remoteImeKorean_ = false;
  bool hostAccessibilityGranted_ = true;
  int remoteLogicalWidth_ = 1920;
  int remoteLogicalHeight_ = 1080;
  bool hostReportedGeometry_ = false;
  std::string activePresetId_ = "native";
  std::vector<protocol::control::DisplayPreset> displayPresets_;
  std::string qualityProfileId_;
  bool showsRemoteCursor_ = false;
  bool dragHovering_ = false;

  ClipboardExchange clipboard_;
  FileTransferSender files_;
  QTimer tickTimer_;
  QTimer pingTimer_;
  QTimer clipboardTimer_;
  QTimer iceConnectTimer_;
  QTimer networkLossTimer_;
  bool iceEverConnected_ = false;
  bool hungUp_ = false;
  std::optional<std::int64_t> pinLockoutEndsMs_;
  ControlPingLiveness pingLiveness_;
  QMetaObject::Connection signalingSubscription_;
};

}  // namespace quorvex::viewer
