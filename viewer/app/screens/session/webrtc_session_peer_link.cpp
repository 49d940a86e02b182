#include "viewer/app/screens/session/webrtc_session_peer_link.hpp"

#include <QPointer>
#include <utility>

#include "common/webrtc/qt_event_loop_post.hpp"

namespace quorvex::viewer {

namespace {

constexpr const char* kControlChannelLabel = "control";
constexpr const char* kControlChannelProtocol = "sctp";

// The link's own failures all carry code 0, so only the description tells them apart.
Error linkError(std::string description) { return Error{webrtc::kWebRtcErrorDomain, 0, std::move(description)}; }

}  // namespace

WebRtcSessionPeerLink::WebRtcSessionPeerLink(QObject* parent) : SessionPeerLink(parent) {}

// Covers an owner that did not close the link; after an earlier close() this does nothing.
WebRtcSessionPeerLink::~WebRtcSessionPeerLink() { close(); }

void WebRtcSessionPeerLink::start(const std::vector<webrtc::IceServer>& iceServers,
                                  std::function<void(Result<Description>)> done) {
  // A repeated start, or one after close(), is ignored and `done` is not called.
  if (closed_ || connection_) return;
  webrtc::PeerConnectionConfig config;
  config.post = webrtc::qtEventLoopPost();
  config.iceServers = iceServers;
  connection_ = webrtc::PeerConnection::create(std::move(config));
  if (!connection_) return done(linkError("WebRTC is not available"));
  // The receiver and the channel have to exist before the offer is created, or its SDP would not
  // describe them.
  receiver_ = connection_->addVideoReceiver();
  channel_ = connection_->createDataChannel(kControlChannelLabel, kControlChannelProtocol);
  if (!receiver_ || !channel_) return done(linkError("the session's media could not be set up"));

  // The connection and its parts report only while open and only on this thread, so a
  // guard against this object's end is all the callbacks need.
  QPointer<WebRtcSessionPeerLink> self(this);
  // The handlers are set before the offer because applying the local description starts ICE
  // gathering, and a candidate found earlier than its handler would be lost.
  connection_->onLocalCandidate = [self](const webrtc::IceCandidate& candidate) {
    if (self) emit self->localCandidateFound(candidate);
  };
  connection_->onIceConnectionState = [self](webrtc::IceConnectionState state) {
    if (self) emit self->iceConnectionStateChanged(state);
  };
  receiver_->onFrame = [self] {
    if (self) emit self->frameReady();
  };
  channel_->onOpen = [self] {
    if (self) emit self->channelOpened();
  };
  channel_->onClose = [self] {
    if (self) emit self->channelClosed();
  };
  channel_->onMessage = [self](const std::string& data, bool binary) {
    if (self) emit self->channelMessage(data, binary);
  };
  channel_->onBufferedAmountLow = [self] {
    if (self) emit self->bufferedAmountLow();
  };
  // Hands over a threshold that was asked for before the channel existed.
  channel_->setBufferedAmountLowThreshold(lowThreshold_);
  createOffer(std::move(done));
}

// Runs two asynchronous steps, creating the offer and then applying it, and a failure of either
// goes to `done`. If this object is destroyed in between, `done` is not called.
void WebRtcSessionPeerLink::createOffer(std::function<void(Result<Description>)> done) {
  QPointer<WebRtcSessionPeerLink> self(this);
  // The lambda is mutable so that `done` can be moved on into the second callback.
  connection_->createOffer([self, done = std::move(done)](Result<std::string> offer) mutable {
    if (!self) return;
    if (!offer) return done(offer.error());
    const std::string sdp = offer.value();
    self->connection_->setLocalDescription("offer", sdp, [self, sdp, done = std::move(done)](Result<Done> applied) {
      if (!self) return;
      if (!applied) return done(applied.error());
      // The description as applied, falling back to the one created.
      std::string local = self->connection_->localDescriptionSdp();
      done(Description{"offer", local.empty() ? sdp : std::move(local)});
    });
  });
}

void WebRtcSessionPeerLink::applyAnswer(const Description& answer, std::function<void(Result<Done>)> done) {
  // Without an open connection the answer is dropped and `done` is not called.
  if (closed_ || !connection_) return;
  connection_->setRemoteDescription(answer.type, answer.sdp, std::move(done));
}

void WebRtcSessionPeerLink::addRemoteCandidate(const webrtc::IceCandidate& candidate) {
  if (closed_ || !connection_) return;
  connection_->addRemoteCandidate(candidate);
}

std::shared_ptr<const webrtc::VideoReceiver::Frame> WebRtcSessionPeerLink::latestFrame() const {
  return receiver_ ? receiver_->latestFrame() : nullptr;
}

webrtc::VideoReceiver::PathStats WebRtcSessionPeerLink::pathStats() const {
  return receiver_ ? receiver_->pathStats() : webrtc::VideoReceiver::PathStats{};
}

void WebRtcSessionPeerLink::close() {
  if (closed_) return;
  // Set before anything is torn down, so a call that comes back in during the closing already
  // finds the link closed.
  closed_ = true;
  // The channel's handlers are removed before the connection closes it, so the viewer's own close
  // is not reported as channelClosed.
  if (channel_) {
    channel_->onOpen = nullptr;
    channel_->onClose = nullptr;
    channel_->onMessage = nullptr;
    channel_->onBufferedAmountLow = nullptr;
  }
  // The connection closes the channel on its way out, so the host hears of it at once.
  if (connection_) connection_->close();
}

bool WebRtcSessionPeerLink::isChannelOpen() const {
  return !closed_ && channel_ && channel_->state() == webrtc::DataChannel::State::Open;
}

std::uint64_t WebRtcSessionPeerLink::bufferedAmount() const {
  return channel_ && !closed_ ? channel_->bufferedAmount() : 0;
}

void WebRtcSessionPeerLink::setBufferedAmountLowThreshold(std::uint64_t bytes) {
  // Remembered even without a channel, for start() to apply.
  lowThreshold_ = bytes;
  if (channel_ && !closed_) channel_->setBufferedAmountLowThreshold(bytes);
}

bool WebRtcSessionPeerLink::sendText(const std::string& text) {
  // False when the channel is not open; otherwise the channel's own result.
  return isChannelOpen() && channel_->sendText(text);
}

}  // namespace quorvex::viewer
