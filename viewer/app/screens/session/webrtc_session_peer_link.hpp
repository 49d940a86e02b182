#pragma once

#include <memory>

#include "common/webrtc/data_channel.hpp"
#include "common/webrtc/peer_connection.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "viewer/app/screens/session/session_peer_link.hpp"

namespace quorvex::viewer {

// SessionPeerLink over the WebRTC layer (webrtcbin).
class WebRtcSessionPeerLink final : public SessionPeerLink {
  Q_OBJECT

 public:
  explicit WebRtcSessionPeerLink(QObject* parent = nullptr);
  ~WebRtcSessionPeerLink() override;

  void start(const std::vector<webrtc::IceServer>& iceServers, std::function<void(Result<Description>)> done) override;
  void applyAnswer(const Description& answer, std::function<void(Result<Done>)> done) override;
  void addRemoteCandidate(const webrtc::IceCandidate& candidate) override;
  std::shared_ptr<const webrtc::VideoReceiver::Frame> latestFrame() const override;
  webrtc::VideoReceiver::PathStats pathStats() const override;
  void close() override;

  bool isChannelOpen() const override;
  std::uint64_t bufferedAmount() const override;
  bool sendText(const std::string& text) override;
  void setBufferedAmountLowThreshold(std::uint64_t bytes) override;

 private:
  void createOffer(std::function<void(Result<Description>)> done);

  std::shared_ptr<webrtc::PeerConnection> connection_;
  std::shared_ptr<webrtc::VideoReceiver> receiver_;
  std::shared_ptr<webrtc::DataChannel> channel_;
  bool closed_ = false;
  std::uint64_t lowThreshold_ = 0;
};

}  // namespace quorvex::viewer
