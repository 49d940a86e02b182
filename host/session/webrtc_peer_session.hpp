#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/webrtc/data_channel.hpp"
#include "common/webrtc/peer_connection.hpp"
#include "common/webrtc/video_sender.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/session/session_control_link.hpp"
#include "host/session/session_engines.hpp"
#include "host/session/session_timings.hpp"
#include "host/signaling/remote_peer_session.hpp"

namespace quorvex::host {

class PinChallengeGate;
class HostControlDispatcher;

// Hands WebRTC events from GStreamer threads to the Qt event loop, in order.
webrtc::Post eventLoopPost();

// For a host on its way out, after its event loop returned: lets the sessions it closed on
// the way finish (last messages flushed, the viewers' channels reset, so they hear of the end
// at once), for at most `bound`.
void finishClosingSessions(std::chrono::milliseconds bound);

// Close reasons the session raises itself.
inline constexpr std::string_view kCloseReasonOfferError = "SDP Offer 오류: ";
inline constexpr std::string_view kCloseReasonNoAnswer = "SDP Answer 생성 실패";
inline constexpr std::string_view kCloseReasonNoFingerprint = "SDP DTLS 지문 추출 실패";
inline constexpr std::string_view kCloseReasonConnectionEnded = "원격 연결이 종료되었습니다.";
inline constexpr std::string_view kCloseReasonNetworkLost = "네트워크 연결 끊김";
// ICE found no path to the viewer in time.
inline constexpr std::string_view kCloseReasonNoPath = "연결 통로 없음";
// The unlocked viewer stopped pinging: it is gone although the connection still looks alive.
inline constexpr std::string_view kCloseReasonViewerSilent = "뷰어 응답 없음";
inline constexpr std::string_view kCloseReasonTicketExpired = "세션 티켓 시간 만료";
// The media pipeline failed (encoder, payloader, DTLS): the session ends instead of streaming nothing.
inline constexpr std::string_view kCloseReasonMediaError = "영상 전송 오류: ";

inline constexpr std::int64_t kInitialBitrateKbps = 14'000;
inline constexpr std::int64_t kInitialFramerate = 60;
inline constexpr double kSessionRemainingSecMax = 86'400;

// One remote session, from the viewer's verified offer to its end: the peer connection, the
// screen track, the "control" channel, the session's components and its timers. It answers
// the offer, gates everything behind the PIN, dispatches control messages, and closes once.
// Lives on the Qt event-loop thread; WebRTC events reach it there.
class WebRTCPeerSession : public QObject,
                          public RemotePeerSession,
                          private SessionControlLink,
                          public std::enable_shared_from_this<WebRTCPeerSession> {
  Q_OBJECT

 public:
  struct Services {
    HostIdentityStore& store;
    SessionEngineFactory& engineFactory;
    SessionTimings timings;
  };

  // Nothing when the WebRTC stack cannot make a peer connection.
  static std::shared_ptr<WebRTCPeerSession> create(const PeerSessionRequest& request, Services services);
  ~WebRTCPeerSession() override;

  // --- RemotePeerSession ---
  const std::string& sessionId() const override { return request_.sessionId; }
  const std::string& viewerDeviceId() const override { return request_.viewerDeviceId; }
  void setCallbacks(PeerSessionCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void acceptOffer(const std::string& offerSdp) override;
  void addRemoteIceCandidate(const protocol::signaling::IceCandidate& candidate) override;
  bool isSessionClosed() const override { return isClosed_; }
  bool isPinUnlocked() const override { return pinUnlocked_; }
  void close(const std::string& reason) override;

  // Caps on the video sender: bit rate 1.5 … 35 Mbit/s, frame rate 15 … 60.
  void applySenderEncodingParameters(std::int64_t maxBitrateKbps, std::int64_t maxFramerate) override;
  std::int64_t appliedMaxBitrateBps() const { return appliedMaxBitrateBps_; }
  int appliedMaxFramerate() const { return appliedMaxFramerate_; }
  const webrtc::VideoSender* videoSender() const { return videoSender_.get(); }
  double remainingSec() const { return remainingSec_; }

 private:
  // --- what the PIN gate and the control dispatcher may ask ---
  void sendControl(const nlohmann::json& message) override;
  bool isControlChannelOpen() const override;
  const std::string& viewerName() const override { return request_.viewerName; }
  const std::string& viewerDtlsFp() const override { return request_.viewerDtlsFp; }
  const std::string& hostDtlsFp() const override { return hostDtlsFp_; }
  double expiresAtMs() const override { return request_.expiresAtMs; }
  void markPinUnlocked() override;
  void reportState(const std::string& text) override;
  void startPermissionChecks() override;
  bool reportedAccessibility() const override { return reportedAccessibility_; }
  void setReportedAccessibility(bool trusted) override { reportedAccessibility_ = trusted; }
  void switchDisplayPreset(const std::string& presetId) override;
  void later(std::function<void()> task) override;

  WebRTCPeerSession(const PeerSessionRequest& request, Services services);
  bool initialize();
  void handleIceConnectionState(webrtc::IceConnectionState state);
  void handleLocalCandidate(const webrtc::IceCandidate& candidate);
  void handleDataChannel(std::shared_ptr<webrtc::DataChannel> channel);
  void handleControlMessage(const std::string& data, bool binary);
  void checkViewerSilence();
  void startViewerSilenceCheck();
  static bool isPing(const std::string& data, bool binary);
  void scheduleExpiryWatchdog();
  void wireEngineEvents();
  void closeTransportAfterFlush(std::shared_ptr<webrtc::DataChannel> channel,
                                std::shared_ptr<webrtc::PeerConnection> connection);

  PeerSessionRequest request_;
  Services services_;
  double remainingSec_ = 1;
  std::string hostDtlsFp_;
  std::shared_ptr<webrtc::PeerConnection> peerConnection_;
  std::shared_ptr<webrtc::VideoSender> videoSender_;
  std::shared_ptr<webrtc::DataChannel> controlChannel_;
  SessionEngines engines_;
  std::unique_ptr<PinChallengeGate> pinGate_;
  std::unique_ptr<HostControlDispatcher> dispatcher_;
  bool pinUnlocked_ = false;
  bool isClosed_ = false;
  bool reportedAccessibility_ = false;
  QTimer expiryTimer_;
  QTimer permCheckTimer_;
  QTimer disconnectedWatchdog_;
  QTimer iceConnectTimer_;
  QTimer viewerSilenceCheck_;
  std::chrono::steady_clock::time_point lastViewerMessage_;
  PeerSessionCallbacks callbacks_;
  std::int64_t appliedMaxBitrateBps_ = 0;
  int appliedMaxFramerate_ = 0;
};

}  // namespace quorvex::host
