#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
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

#include "common/protocol/messages/control_messages.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "viewer/app/screens/session/native_desktop_key_event.hpp"
#include "viewer/app/screens/session/control_ping_liveness.hpp"
#include "viewer/app/screens/session/file_transfer_sender.hpp"
#include "viewer/app/screens/session/remote_input_mapper.hpp"
#include "viewer/app/screens/session/session_approval.hpp"
#include "viewer/app/screens/session/session_connection.hpp"
#include "viewer/app/screens/session/session_countdown.hpp"
#include "viewer/app/screens/session/session_peer_link.hpp"
#include "viewer/app/screens/session/session_pin_entry.hpp"
#include "viewer/app/screens/session/session_platform_rules.hpp"
#include "viewer/app/screens/session/session_services.hpp"
#include "viewer/app/screens/session/session_texts.hpp"
#include "viewer/app/screens/session/session_toolbar_model.hpp"
#include "viewer/app/screens/session/session_transfers.hpp"
#include "viewer/app/screens/session/session_window_port.hpp"
#include "viewer/app/services/remote_host_device.hpp"

namespace quorvex::viewer {

class LocalClipboard;

// One remote session with one host. Its parts keep their own state and report their own
// changes: the connection (handshake through the relay, the path, the control channel), the
// PIN entry, the transfers (files, clipboard) and the toolbar's settings. This object runs
// the session's life, hands the host's messages to the part they concern, keeps what the
// host reports of itself (its screen, input source, permissions, latency, the countdown) and
// turns the user's pointer and keys into input. Widgets render it and call its actions; it
// knows no widget. Lives on the event-loop thread.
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

  RemoteSessionViewModel(Dependencies dependencies, RemoteHostDevice host, SessionApproval approval,
                         QObject* parent = nullptr);
  ~RemoteSessionViewModel() override;

  // --- the parts ---
  SessionConnection& connection() { return connection_; }
  const SessionConnection& connection() const { return connection_; }
  SessionPinEntry& pin() { return pin_; }
  const SessionPinEntry& pin() const { return pin_; }
  SessionTransfers& transfers() { return transfers_; }
  const SessionTransfers& transfers() const { return transfers_; }
  SessionToolbarModel& toolbar() { return toolbar_; }
  const SessionToolbarModel& toolbar() const { return toolbar_; }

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

  // --- what the host reports of itself ---
  const RemoteHostDevice& host() const { return host_; }
  bool unlocked() const { return unlocked_; }
  const std::optional<std::int64_t>& latencyMs() const { return latencyMs_; }
  std::int64_t remainingSec() const { return countdown_.remainingSec(); }
  const std::optional<std::int64_t>& expiresAtMs() const { return countdown_.expiresAtMs(); }
  bool remoteImeKorean() const { return remoteImeKorean_; }
  bool hostAccessibilityGranted() const { return hostAccessibilityGranted_; }
  bool showsPermissionWarning() const;
  int remoteLogicalWidth() const { return remoteLogicalWidth_; }
  int remoteLogicalHeight() const { return remoteLogicalHeight_; }
  // Width / height of the remote picture: the host's logical size, else the video's own.
  double remoteAspect() const;
  const SessionPlatformRules& platformRules() const { return platformRules_; }
  // The newest decoded picture of the host's screen.
  std::shared_ptr<const webrtc::VideoReceiver::Frame> latestFrame() const;

  // --- the pointer and the keyboard ---
  bool pointerOverVideo() const { return pointerOverVideo_; }
  // The remote cursor is in the picture, so the local one is hidden over it.
  bool hidesLocalCursor() const { return unlocked_ && toolbar_.showsRemoteCursor() && pointerOverVideo_; }
  // Whether the canvas takes the keyboard: unlocked, no text bar, no toolbar menu open.
  bool canvasActive() const { return shown_ && unlocked_ && !toolbar_.textBarVisible() && !toolbar_.menuOpen(); }
  const RemoteInputMapper& input() const { return input_; }

  // --- actions across the parts ---
  // Asks the window for files to send; the canvas gives up the keyboard meanwhile.
  void pickAndSendFiles();
  void handleLocalWindowBlur();
  // An entry of the control menu: a remote shortcut or one of the switches.
  void chooseControlMenuEntry(const std::string& value);
  void requestHostPermissions();
  // Tells the window whether the canvas takes the keyboard.
  void syncDesktopCanvasCapture();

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

  // --- what arrives (public for the tests that play the host) ---
  void handleControlChannelMessage(const protocol::control::ViewerInbound& message);
  void onTick();

  static QString formatRemaining(std::int64_t seconds);
  // A bit rate as the toolbar shows it: "2.4 Mbit/s" from 1 Mbit/s up, else "850 kbit/s".
  static QString formatBitrate(int bps);

 signals:
  // What the host reports of itself, or the session's unlocking, changed.
  void changed();
  // A second went by: the countdown, and while unlocked the path's figures, moved.
  void ticked();
  // The pointer went onto or off the picture.
  void pointerOverVideoChanged();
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
  void connectParts();
  // Timers, subscription, transfers, channel and connection stop; the screen's state stays.
  void endConnection();
  void startPinLockout(std::int64_t lockedSec);

  void handlePinChallenge(const protocol::control::PinChallenge& challenge);
  void handlePinOk(const protocol::control::PinOk& ok);
  void handlePong(const protocol::control::Pong& pong);
  void handleHostPermissions(const protocol::control::HostPermissions& permissions);
  template <typename Geometry>
  void updateRemoteGeometry(const Geometry& message);

  void sendControlPing();
  void showToast(const QString& text);

  SessionWindowPort* window_;
  std::function<std::int64_t()> nowMs_;
  Timings timings_;
  RemoteHostDevice host_;
  SessionApproval approval_;
  SessionConnection connection_;
  SessionPinEntry pin_;
  SessionTransfers transfers_;
  SessionToolbarModel toolbar_;

  bool shown_ = true;
  bool started_ = false;
  bool tornDown_ = false;
  bool unlocked_ = false;
  SessionCountdown countdown_{SessionApproval::kDefaultRemainingSec, std::nullopt};
  SessionPlatformRules platformRules_;
  RemoteInputMapper input_;
  bool pointerOverVideo_ = true;
  std::optional<std::int64_t> latencyMs_;
  bool remoteImeKorean_ = false;
  bool hostAccessibilityGranted_ = true;
  int remoteLogicalWidth_ = 1920;
  int remoteLogicalHeight_ = 1080;
  bool hostReportedGeometry_ = false;

  QTimer tickTimer_;
  QTimer pingTimer_;
  ControlPingLiveness pingLiveness_;
};

}  // namespace quorvex::viewer
