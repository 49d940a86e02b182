#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"
#include "common/webrtc/data_channel.hpp"
#include "common/webrtc/video_receiver.hpp"
#include "common/webrtc/video_sender.hpp"
#include "common/webrtc/webrtc_types.hpp"

namespace quorvex::webrtc {

namespace impl {
struct Events;
}

// QUORVEX_ICE_TRANSPORT_POLICY=relay in the environment limits every connection of the
// process to TURN candidates (nobody learns this machine's addresses); anything else leaves
// `iceTransportPolicy` as configured.
inline constexpr const char* kIceTransportPolicyVariable = "QUORVEX_ICE_TRANSPORT_POLICY";

struct PeerConnectionConfig {
  // "stun:host:port" or "stun://host:port", beside those of `iceServers`.
  std::vector<std::string> stunUrls;
  Post post;
  // Every TURN URL is used with its entry's credentials. The ICE agent (libnice) asks one STUN
  // server: the first usable one; TURN allocations report our public address as well.
  std::vector<IceServer> iceServers;
  IceTransportPolicy iceTransportPolicy = IceTransportPolicy::all;
};

// One WebRTC peer connection over a webrtcbin pipeline of its own (max-bundle, libnice ICE,
// SCTP data channels). Owner-thread object: call it from the loop that runs `post`'s tasks.
class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
 public:
  // nullptr when GStreamer or webrtcbin is unavailable.
  static std::shared_ptr<PeerConnection> create(PeerConnectionConfig config);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  std::function<void(const IceCandidate&)> onLocalCandidate;
  std::function<void(IceConnectionState)> onIceConnectionState;
  std::function<void(std::shared_ptr<DataChannel>)> onDataChannel;  // a channel opened by the remote peer
  // An element of the pipeline failed; the media no longer flows. Once per connection.
  std::function<void(const Error&)> onError;

  // Host: before setRemoteDescription. nullptr when the pipeline cannot be built.
  std::shared_ptr<VideoSender> addVideoSender(const VideoSenderConfig& config);
  // Viewer: a receive-only H.264 transceiver, before createOffer.
  std::shared_ptr<VideoReceiver> addVideoReceiver();
  // Viewer, before createOffer: ordered and reliable, negotiated in band.
  std::shared_ptr<DataChannel> createDataChannel(const std::string& label, const std::string& protocol = "");

  void createOffer(std::function<void(Result<std::string>)> done);  // SDP text
  void createAnswer(std::function<void(Result<std::string>)> done);
  void setLocalDescription(const std::string& type, const std::string& sdp, std::function<void(Result<Done>)> done);
  // An offer first tunes every video sender to one of its H.264 payloads.
  void setRemoteDescription(const std::string& type, const std::string& sdp, std::function<void(Result<Done>)> done);
  std::string localDescriptionSdp() const;  // "" before one is set

  // Dropped when malformed. A candidate of a bundled m-line goes to the bundle's transport.
  void addRemoteCandidate(const IceCandidate& candidate);

  // Idempotent; after it no callback fires. Open data channels are closed on the way, so
  // the remote peer sees its channels close at once.
  void close();
  bool isClosed() const { return closed_; }

 private:
  friend struct impl::Events;
  struct Internals;
  explicit PeerConnection(PeerConnectionConfig config);
  bool start();

  void createDescription(const char* signal, const char* field, std::function<void(Result<std::string>)> done);
  void setDescription(bool local, const std::string& type, const std::string& sdp,
                      std::function<void(Result<Done>)> done);

  // Owner thread, from posted tasks.
  void handleLocalCandidate(int mlineIndex, const std::string& candidate);
  void handleIceState(IceConnectionState state);
  void handleGatheringComplete();
  void handleRemoteChannel(std::shared_ptr<DataChannel> channel);
  void handlePipelineError(const Error& error);
  void trackChannel(const std::shared_ptr<DataChannel>& channel);

  PeerConnectionConfig config_;
  std::unique_ptr<Internals> internals_;
  bool closed_ = false;
  bool errorReported_ = false;
  int localCandidateCount_ = 0;
  IceConnectionState iceState_ = IceConnectionState::New;
  std::vector<std::string> localMids_;   // by m-line index
  std::vector<std::string> remoteMids_;  // by m-line index
  std::vector<std::string> remoteBundle_;  // mids of the remote BUNDLE group, tag first
  std::string remoteOfferSdp_;             // the last offer applied, which the answer follows
  std::vector<std::shared_ptr<VideoSender>> senders_;
  std::vector<std::shared_ptr<VideoReceiver>> receivers_;
  std::vector<std::weak_ptr<DataChannel>> channels_;
};

// Blocks until the peers of every closed connection were told (their data channels reset), or
// `bound` passed; true when nothing is left. Called last by a program that exits.
bool waitForClosedConnections(std::chrono::milliseconds bound);

}  // namespace quorvex::webrtc
