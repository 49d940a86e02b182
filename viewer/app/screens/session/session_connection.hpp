#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "common/webrtc/webrtc_types.hpp"
#include "viewer/app/screens/session/session_approval.hpp"
#include "viewer/app/screens/session/session_peer_link.hpp"
#include "viewer/app/screens/session/session_services.hpp"
#include "viewer/app/services/remote_host_device.hpp"

namespace quorvex::viewer {

// The progress steps of the connection card.
inline constexpr int kConnectStepCount = 4;

// One session's way to its host: the signed offer through the relay, the host's verified
// answer, the ICE candidates both ways, the path's health and the control channel. Reports
// how far the connection got, what the channel brings, and when the session must end.
// Lives on the event-loop thread.
class SessionConnection : public QObject {
  Q_OBJECT

 public:
  struct Timings {
    std::chrono::milliseconds iceConnectTimeout;
    std::chrono::milliseconds networkLossGrace;
  };

  SessionConnection(SessionServices& services, std::unique_ptr<SessionPeerLink> link, RemoteHostDevice host,
                    SessionApproval approval, Timings timings, QObject* parent = nullptr);
  ~SessionConnection() override;

  // Subscribes to the relay before anything is sent, then builds the offer and sends it; the
  // ICE deadline starts.
  void start(std::string sessionId);
  // Tells the host through the relay, once: a lock-out hangs up before its screen goes.
  void sendHangup(const std::string& reason);
  // One control message, when the channel is open.
  void sendControl(const nlohmann::json& message);
  // Timers, subscription, channel and connection end. Idempotent; nothing is reported after.
  void close();

  const std::string& sessionId() const { return sessionId_; }
  int connectStep() const { return connectStep_; }
  const QString& statusText() const { return statusText_; }
  // The session's own steps after the connection's: the PIN asked for, the session unlocked.
  void setProgress(int step, const QString& statusText);
  const std::string& localDtlsFp() const { return localDtlsFp_; }
  const std::string& hostDtlsFp() const { return hostDtlsFp_; }
  // What the video's path carried at the last reading; nothing before the first. Slow: the
  // path pushed back, so the host sends less.
  std::optional<int> receiveBitrateBps() const { return receiveBitrateBps_; }
  bool networkSlow() const { return networkSlow_; }
  // Reads the path's figures now (reported with the session's one-second tick).
  void readPathStats();
  SessionPeerLink& link() { return *link_; }
  // The newest decoded picture, or nothing yet.
  std::shared_ptr<const webrtc::VideoReceiver::Frame> latestFrame() const { return link_->latestFrame(); }

  // --- what arrives (public for the tests that play the relay) ---
  void handleSignalingMessage(const protocol::signaling::ViewerInbound& message);
  // One message of the control channel as it came off the wire.
  void handleControlChannelText(const std::string& data, bool binary);

 signals:
  // The connection step or the status text changed.
  void progressChanged();
  void controlMessage(const protocol::control::ViewerInbound& message);
  void frameReady();
  // The session cannot go on; it ends with this message.
  void failed(const QString& message);

 private:
  void sendOffer(const SessionPeerLink::Description& offer);
  void verifyAndApplyAnswer(const protocol::signaling::RtcAnswerDelivered& answer);
  void addRemoteCandidate(const protocol::signaling::RtcIceDelivered& message);
  void handleLocalCandidate(const webrtc::IceCandidate& candidate);
  void handleIceConnectionState(webrtc::IceConnectionState state);
  void handleChannelClosed();
  void raiseConnectStep(int step);
  void fail(const char* text);

  SessionServices& services_;
  std::unique_ptr<SessionPeerLink> link_;
  RemoteHostDevice host_;
  SessionApproval approval_;
  Timings timings_;
  bool open_ = false;
  std::string sessionId_;
  int connectStep_ = 1;
  QString statusText_;
  std::string localDtlsFp_;
  std::string hostDtlsFp_;
  bool iceEverConnected_ = false;
  bool hungUp_ = false;
  std::optional<int> receiveBitrateBps_;
  bool networkSlow_ = false;
  QTimer iceConnectTimer_;
  QTimer networkLossTimer_;
  QMetaObject::Connection signalingSubscription_;
};

}  // namespace quorvex::viewer
