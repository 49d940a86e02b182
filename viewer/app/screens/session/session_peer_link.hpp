#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "common/webrtc/webrtc_types.hpp"
#include "viewer/app/screens/session/control_channel_port.hpp"

namespace quorvex::viewer {

// The viewer's end of one session's peer connection: receive-only video and the "control"
// channel. Knows nothing of the relay or of the control messages; the session glues them.
// Lives on the event-loop thread and reports there; nothing is reported after close().
class SessionPeerLink : public QObject, public ControlChannelPort {
  Q_OBJECT

 public:
  struct Description {
    std::string type;
    std::string sdp;
  };

  using QObject::QObject;

  // Builds the connection with the given ICE servers (STUN, and TURN with its credentials),
  // the receive-only video, the "control" channel, and the offer, set as the local
  // description. `done` gets the local description as it was applied.
  virtual void start(const std::vector<webrtc::IceServer>& iceServers,
                     std::function<void(Result<Description>)> done) = 0;
  virtual void applyAnswer(const Description& answer, std::function<void(Result<Done>)> done) = 0;
  virtual void addRemoteCandidate(const webrtc::IceCandidate& candidate) = 0;
  // The newest decoded picture, or nothing yet.
  virtual std::shared_ptr<const webrtc::VideoReceiver::Frame> latestFrame() const = 0;
  // What the path carries now, as the video arrives; all zero before there is video.
  virtual webrtc::VideoReceiver::PathStats pathStats() const = 0;
  // Closes the channel and the connection; idempotent.
  virtual void close() = 0;

 signals:
  void localCandidateFound(const webrtc::IceCandidate& candidate);
  void iceConnectionStateChanged(webrtc::IceConnectionState state);
  void channelOpened();
  // The channel ended while the link was open: the peer closed it or the connection died.
  void channelClosed();
  void channelMessage(const std::string& data, bool binary);
  // The channel's queue drained to the threshold asked for.
  void bufferedAmountLow();
  // A new decoded picture is ready; several frames between two reads give one signal.
  void frameReady();
};

}  // namespace quorvex::viewer
