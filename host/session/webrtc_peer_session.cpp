/*
 * Runs one viewer's connection from offer to teardown. Setup creates the peer connection, the
 * engines, the PIN gate and the dispatcher, then arms the timers; accepting an offer leads to an
 * answer and, once the control channel is open, to the PIN challenge. Messages on that channel go
 * through the dispatcher. Lost paths, silence, expiry and errors end in the same close, which
 * stops the engines at once but lets the transport linger briefly for a last message. Work done on
 * other threads is queued back to the event loop before it touches the session.
 */
#include "webrtc_peer_session.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "host/session/host_control_dispatcher.hpp"
#include "host/session/pin_challenge_gate.hpp"
#include "host/session/video_track_sink.hpp"

namespace quorvex::host {
namespace control = protocol::control;

namespace {

constexpr std::int64_t kMinBitrateBps = 1'500'000;
constexpr std::int64_t kMaxBitrateBps = 35'000'000;
constexpr std::int64_t kMinFramerate = 15;
constexpr std::int64_t kMaxFramerate = 60;
constexpr auto kFinalMessageGrace = std::chrono::milliseconds(1000);
constexpr auto kFinalMessagePollInterval = std::chrono::milliseconds(50);

// Sessions whose channel and connection are still to be closed (closeTransportAfterFlush),
// counted on the event-loop thread for finishClosingSessions.
int pendingTransportCloses = 0;

}  // namespace

// Call this on the event-loop thread. Pending closes advance through timers on that loop, so a
// nested loop has to run for them to finish. Both waits share one bound: if the closes take 300 ms
// of 2,000, about 1,700 remain for the connections themselves, and an overrun becomes zero instead
// of a negative wait.
void finishClosingSessions(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  if (pendingTransportCloses > 0) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (pendingTransportCloses == 0 || std::chrono::steady_clock::now() >= deadline) loop.quit();
    });
    poll.start(std::chrono::milliseconds(10));
    loop.exec();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  webrtc::waitForClosedConnections(std::max(left, std::chrono::milliseconds(0)));
}

// Tasks are queued even when posted from the event-loop thread itself, so a callback does not run
// inside the call that caused it. The application object must exist when a task is posted.
webrtc::Post eventLoopPost() {
  return [](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  };
}

// Setup is separate from the constructor because it takes weak pointers to the session, which work
// only once a shared pointer owns it. On failure the half-built session is destroyed and the
// caller gets null.
std::shared_ptr<WebRTCPeerSession> WebRTCPeerSession::create(const PeerSessionRequest& request, Services services) {
  std::shared_ptr<WebRTCPeerSession> session(new WebRTCPeerSession(request, services));
  if (!session->initialize()) return nullptr;
  return session;
}

WebRTCPeerSession::WebRTCPeerSession(const PeerSessionRequest& request, Services services)
    : request_(request), services_(services) {}

WebRTCPeerSession::~WebRTCPeerSession() {
  // A session dropped without close still releases its components in order.
  if (!isClosed_) {
    // Without this, close would call the owner's callback from inside the destructor, when the
    // session can no longer be used.
    callbacks_ = {};
    close("");
  }
}

bool WebRTCPeerSession::initialize() {
  reportedAccessibility_ = services_.engineFactory.accessibility().isTrusted();
  // A ticket with 0 or negative seconds left still gets one second, and a very long one is cut to
  // the maximum.
  remainingSec_ = std::clamp(request_.remainingSec, 1.0, kSessionRemainingSecMax);

  std::vector<webrtc::IceServer> iceServers;
  for (const auto& server : request_.iceServers) {
    iceServers.push_back({server.urls, server.username.value_or(""), server.credential.value_or("")});
  }
  peerConnection_ = webrtc::PeerConnection::create({request_.stunUrls, eventLoopPost(), std::move(iceServers)});
  // Failing here leaves the engine pointers null, which is why close tests each one before using
  // it.
  if (!peerConnection_) return false;
  videoSender_ = peerConnection_->addVideoSender(webrtc::VideoSenderConfig{});
  // The sink turns the sender into a weak pointer, so the capture engine does not keep the sender
  // alive after the session releases it.
  engines_ = services_.engineFactory.makeEngines(std::make_shared<VideoTrackSink>(videoSender_));
  // The gate and the dispatcher see the session only through its narrow link.
  SessionControlLink& link = *this;
  // The gate comes before the dispatcher, which is given a reference to it. Both are also given
  // the engines member by reference, so it must stay in place for as long as they live.
  pinGate_ = std::make_unique<PinChallengeGate>(link, services_.store, engines_, services_.engineFactory);
  dispatcher_ = std::make_unique<HostControlDispatcher>(link, *pinGate_, engines_, services_.engineFactory);
  applySenderEncodingParameters(kInitialBitrateKbps, kInitialFramerate);
  wireEngineEvents();

  // The session owns the connection, so a strong pointer in these handlers would form a cycle and
  // the session would never be freed.
  std::weak_ptr<WebRTCPeerSession> weak = weak_from_this();
  peerConnection_->onLocalCandidate = [weak](const webrtc::IceCandidate& candidate) {
    if (auto self = weak.lock()) self->handleLocalCandidate(candidate);
  };
  peerConnection_->onIceConnectionState = [weak](webrtc::IceConnectionState state) {
    if (auto self = weak.lock()) self->handleIceConnectionState(state);
  };
  peerConnection_->onDataChannel = [weak](std::shared_ptr<webrtc::DataChannel> channel) {
    if (auto self = weak.lock()) self->handleDataChannel(std::move(channel));
  };
  peerConnection_->onError = [weak](const Error& error) {
    if (auto self = weak.lock()) self->close(std::string(kCloseReasonMediaError) + error.description);
  };

  disconnectedWatchdog_.setSingleShot(true);
  connect(&disconnectedWatchdog_, &QTimer::timeout, this, [this] { close(std::string(kCloseReasonNetworkLost)); });
  connect(&viewerSilenceCheck_, &QTimer::timeout, this, &WebRTCPeerSession::checkViewerSilence);
  iceConnectTimer_.setSingleShot(true);
  connect(&iceConnectTimer_, &QTimer::timeout, this, [this] { close(std::string(kCloseReasonNoPath)); });
  // The clock starts at creation, so time spent waiting for the offer counts towards the limit
  // too.
  iceConnectTimer_.start(services_.timings.iceConnectTimeout);
  connect(&permCheckTimer_, &QTimer::timeout, this, [this] { dispatcher_->checkPermissions(); });
  scheduleExpiryWatchdog();
  return true;
}

// The queued call is dropped if the session has been destroyed, and the lock keeps the session
// alive while the task runs. A task may therefore capture a plain session pointer, as the one in
// acceptOffer does.
void WebRTCPeerSession::later(std::function<void()> task) {
  std::weak_ptr<WebRTCPeerSession> weak = weak_from_this();
  QMetaObject::invokeMethod(
      this,
      [weak, task = std::move(task)] {
        if (auto self = weak.lock()) task();
      },
      Qt::QueuedConnection);
}

void WebRTCPeerSession::switchDisplayPreset(const std::string& presetId) {
  // Switching a display blocks while the system settles, so it runs off the event loop; the
  // thread keeps the session alive until it is done.
  std::thread([session = shared_from_this(), presetId]() mutable {
    SessionEngines& engines = session->engines_;
    const bool applied = engines.displays->applyPreset(presetId);
    // This runs even when the preset was not applied, so capture follows whichever virtual display
    // is active afterwards.
    engines.capture->reconfigure(std::nullopt, std::nullopt, std::nullopt, engines.displays->activeVirtualDisplayID());
    // The session is handed back to the event loop, so it is never destroyed on this thread.
    WebRTCPeerSession* target = session.get();
    // The raw target has to be taken before this call, because moving the shared pointer into the
    // lambda leaves the local one null.
    QMetaObject::invokeMethod(
        target,
        [session = std::move(session), applied] {
          // If the session closed while the display was switching, its channel is gone and the
          // message is simply dropped.
          if (!applied) session->sendControl(control::PresetError{std::string(control::kPresetErrorText)}.toJson());
        },
        Qt::QueuedConnection);
  }).detach();
}

// The handlers hold weak pointers because the session owns the engines that store them.
// Input-source and clipboard events are also held back until the PIN is accepted, so a locked
// viewer learns nothing from them.
void WebRTCPeerSession::wireEngineEvents() {
  std::weak_ptr<WebRTCPeerSession> weak = weak_from_this();
  engines_.capture->setOnGeometryChanged([weak](const HostDisplayGeometry& geometry) {
    // Raised by the capture's rebuild thread: only the weak pointer crosses to the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, geometry] {
          if (auto self = weak.lock()) self->dispatcher_->sendDisplayInfo(geometry);
        },
        Qt::QueuedConnection);
  });
  engines_.input->setOnInputSourceChanged([weak](bool isKorean) {
    auto self = weak.lock();
    if (self && self->pinUnlocked_) self->sendControl(control::ImeState{isKorean, std::nullopt}.toJson());
  });
  engines_.input->setOnKoreanSourceMissing([weak] {
    auto self = weak.lock();
    if (self && self->pinUnlocked_) self->sendControl(control::ImeState{false, false}.toJson());
  });
  engines_.clipboard->setOnLocalClipboardText([weak](const std::string& text) {
    auto self = weak.lock();
    if (self && self->pinUnlocked_) self->sendControl(control::ClipboardSync{text}.toJson());
  });
}

// --- answering ---

void WebRTCPeerSession::acceptOffer(const std::string& offerSdp) {
  // The answer is made in three asynchronous steps. The session may close or vanish between any
  // two of them, so each step locks it again and checks that the connection is still there.
  if (!peerConnection_) return;
  std::weak_ptr<WebRTCPeerSession> weak = weak_from_this();
  peerConnection_->setRemoteDescription("offer", offerSdp, [weak](Result<Done> applied) {
    auto self = weak.lock();
    if (!self || !self->peerConnection_) return;
    if (!applied) return self->close(std::string(kCloseReasonOfferError) + applied.error().description);
    self->peerConnection_->createAnswer([weak](Result<std::string> answer) {
      auto self = weak.lock();
      if (!self || !self->peerConnection_) return;
      if (!answer || answer.value().empty()) return self->close(std::string(kCloseReasonNoAnswer));
      const std::string createdSdp = answer.value();
      self->peerConnection_->setLocalDescription("answer", createdSdp, [weak, createdSdp](Result<Done> set) {
        auto self = weak.lock();
        // Without a local answer there is nothing to announce; the timers end the session.
        if (!self || !self->peerConnection_ || !set) return;
        // The connection's own description is preferred, and the text from createAnswer is used
        // only if that is empty.
        std::string sdp = self->peerConnection_->localDescriptionSdp();
        if (sdp.empty()) sdp = createdSdp;
        const std::string hostDtlsFp = extractCanonicalDtlsFp(sdp, DtlsFingerprintReader::Host);
        // The PIN proof is bound to this fingerprint, so the session ends here when none can be
        // read from the answer.
        if (hostDtlsFp.empty()) return self->close(std::string(kCloseReasonNoFingerprint));
        self->hostDtlsFp_ = hostDtlsFp;
        self->applySenderEncodingParameters(kInitialBitrateKbps, kInitialFramerate);
        if (self->callbacks_.onSendAnswer) self->callbacks_.onSendAnswer(sdp, hostDtlsFp);
        // Queued so that the challenge is attempted after the answer has been handed over. If that
        // callback closed the session, the gate sees it and does nothing.
        self->later([session = self.get()] { session->pinGate_->issuePinChallengeIfReady(); });
      });
    });
  });
}

// A candidate without a media id is sent with "0", as the outgoing form has no empty case here.
void WebRTCPeerSession::handleLocalCandidate(const webrtc::IceCandidate& candidate) {
  if (isClosed_ || !callbacks_.onSendIceCandidate) return;
  callbacks_.onSendIceCandidate(
      {candidate.candidate, candidate.sdpMid.value_or("0"), static_cast<std::int32_t>(candidate.sdpMLineIndex)});
}

void WebRTCPeerSession::addRemoteIceCandidate(const protocol::signaling::IceCandidate& candidate) {
  // Candidates whose text the host does not accept are dropped silently, as are those arriving
  // after close. A missing line index counts as 0.
  if (!peerConnection_ || !protocol::signaling::hostAcceptsCandidateText(candidate.candidate)) return;
  peerConnection_->addRemoteCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex.value_or(0)});
}

void WebRTCPeerSession::applySenderEncodingParameters(std::int64_t maxBitrateKbps, std::int64_t maxFramerate) {
  if (!videoSender_) return;
  // Limiting the kilobits first keeps the multiplication from overflowing on a huge request.
  // 50,000 becomes 35,001, then 35,001,000 bits, and is finally cut to 35,000,000; 500 is raised
  // to 1,500,000. A frame rate of 120 becomes 60.
  const std::int64_t kbps = std::clamp<std::int64_t>(maxBitrateKbps, 0, kMaxBitrateBps / 1000 + 1);
  appliedMaxBitrateBps_ = std::clamp(kbps * 1000, kMinBitrateBps, kMaxBitrateBps);
  appliedMaxFramerate_ = static_cast<int>(std::clamp(maxFramerate, kMinFramerate, kMaxFramerate));
  videoSender_->setMaxBitrate(static_cast<int>(appliedMaxBitrateBps_));
  videoSender_->setMaxFramerate(appliedMaxFramerate_);
}

// --- connection and channel ---

void WebRTCPeerSession::handleIceConnectionState(webrtc::IceConnectionState state) {
  using State = webrtc::IceConnectionState;
  if (isClosed_) return;
  switch (state) {
    case State::Connected:
    case State::Completed:
      // The first path found ends the connect deadline for good, since that timer is started only
      // at setup. Later losses are left to the disconnect watchdog, which a reconnection cancels.
      iceConnectTimer_.stop();
      disconnectedWatchdog_.stop();
      if (!pinUnlocked_) reportState("🔐 연결됨 (" + request_.viewerName + ") — 비밀번호 확인 대기 중");
      break;
    case State::Disconnected:
      // A second "disconnected" while the watchdog runs does not restart it.
      if (!disconnectedWatchdog_.isActive()) disconnectedWatchdog_.start(services_.timings.disconnectedWatchdog);
      break;
    case State::Failed:
    case State::Closed:
      close(std::string(kCloseReasonConnectionEnded));
      break;
    case State::New:
    case State::Checking:
      break;
  }
}

void WebRTCPeerSession::handleDataChannel(std::shared_ptr<webrtc::DataChannel> channel) {
  if (!channel) return;
  // The first channel labelled "control" is kept for the whole session; a second one, or one with
  // another label, is closed on arrival.
  if (isClosed_ || controlChannel_ || channel->label() != "control") {
    channel->close();
    return;
  }
  controlChannel_ = channel;
  std::weak_ptr<WebRTCPeerSession> weak = weak_from_this();
  channel->onOpen = [weak] {
    if (auto self = weak.lock()) self->pinGate_->issuePinChallengeIfReady();
  };
  // The viewer closed its connection (its window went, or it hung up): its channel resets
  // at once, long before ICE would call the path lost.
  channel->onClose = [weak] {
    if (auto self = weak.lock()) self->close(std::string(kCloseReasonConnectionEnded));
  };
  channel->onMessage = [weak](const std::string& data, bool binary) {
    if (auto self = weak.lock()) self->handleControlMessage(data, binary);
  };
  // Covers a channel that is already open when it arrives. If it is not, the gate returns early
  // and onOpen asks again.
  pinGate_->issuePinChallengeIfReady();
}

void WebRTCPeerSession::handleControlMessage(const std::string& data, bool binary) {
  if (isClosed_) return;
  // The time is stamped before the message is examined, so even a malformed one counts as a sign
  // of life.
  lastViewerMessage_ = std::chrono::steady_clock::now();
  // A viewer that pings before its PIN is watched from then on: it went away if it falls
  // silent. One that sends nothing until its PIN (as the PIN may take a while) is not.
  if (!pinUnlocked_ && !viewerSilenceCheck_.isActive() && isPing(data, binary)) startViewerSilenceCheck();
  dispatcher_->handleMessage(data, binary);
}

void WebRTCPeerSession::markPinUnlocked() {
  pinUnlocked_ = true;
  // From now on the viewer pings; any message it sends counts as a sign of life.
  lastViewerMessage_ = std::chrono::steady_clock::now();
  // The fresh timestamp above gives the viewer a full silence limit from the moment of unlocking.
  startViewerSilenceCheck();
}

// Checking at a sixth of the limit means that with 6,000 ms the timer ticks each second, so
// silence is noticed after about 6 to 7 seconds. The floor matters for shortened limits: 5 ms
// divided by 6 is 0, which would fire on every pass of the loop.
void WebRTCPeerSession::startViewerSilenceCheck() {
  viewerSilenceCheck_.start(std::max(services_.timings.viewerSilenceLimit / 6, std::chrono::milliseconds(1)));
}

bool WebRTCPeerSession::isPing(const std::string& data, bool binary) {
  // The length cap keeps this extra parse small, since the dispatcher handles the same message
  // again. Malformed JSON gives a discarded value here instead of an exception.
  constexpr std::size_t kLongestPing = 128;
  if (binary || data.size() > kLongestPing) return false;
  const auto message = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  return protocol::messageType(message) == std::string(control::Ping::kType);
}

void WebRTCPeerSession::checkViewerSilence() {
  if (std::chrono::steady_clock::now() - lastViewerMessage_ >= services_.timings.viewerSilenceLimit) {
    close(std::string(kCloseReasonViewerSilent));
  }
}

// Close empties the channel pointer, so from then on this is false and sendControl does nothing.
bool WebRTCPeerSession::isControlChannelOpen() const {
  return controlChannel_ && controlChannel_->state() == webrtc::DataChannel::State::Open;
}

void WebRTCPeerSession::sendControl(const nlohmann::json& message) {
  if (!isControlChannelOpen()) return;
  controlChannel_->sendText(protocol::toWireText(message));
}

void WebRTCPeerSession::reportState(const std::string& text) {
  if (callbacks_.onSessionStateChanged) callbacks_.onSessionStateChanged(text);
}

void WebRTCPeerSession::startPermissionChecks() { permCheckTimer_.start(services_.timings.permissionCheckInterval); }

// --- end of the session ---

void WebRTCPeerSession::scheduleExpiryWatchdog() {
  expiryTimer_.setSingleShot(true);
  // Qt's default coarse timers may be off by up to 5 percent, which is 30 seconds on a ten-minute
  // ticket.
  expiryTimer_.setTimerType(Qt::PreciseTimer);
  connect(&expiryTimer_, &QTimer::timeout, this, [this] {
    // The notice has to be queued before close, which gives up the channel but waits for its queue
    // to drain.
    sendControl(control::SessionExpired{std::string(control::kSessionExpiredText)}.toJson());
    close(std::string(kCloseReasonTicketExpired));
  });
  // 90.5 seconds at scale 1 gives 90,500 ms; a scale of 0.01 in a test gives 905 ms.
  const double milliseconds = remainingSec_ * 1000.0 * services_.timings.expiryScale;
  expiryTimer_.start(std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds)));
}

// Calling this again is harmless: the flag is set before anything else, so a call that arrives
// during teardown returns at once and the owner is told once.
void WebRTCPeerSession::close(const std::string& reason) {
  if (isClosed_) return;
  isClosed_ = true;
  expiryTimer_.stop();
  permCheckTimer_.stop();
  disconnectedWatchdog_.stop();
  viewerSilenceCheck_.stop();
  iceConnectTimer_.stop();
  // The members are emptied before the engines stop, so anything that calls back meanwhile finds
  // no channel or connection to use. The local copies keep the objects alive for the steps below.
  auto channel = std::exchange(controlChannel_, nullptr);
  auto connection = std::exchange(peerConnection_, nullptr);
  auto sender = std::exchange(videoSender_, nullptr);
  auto onClosed = std::exchange(callbacks_.onClosed, nullptr);

  // Capture stops before the virtual displays are torn down, so it is not left reading a display
  // that is going away. Releasing the keys keeps one the viewer was holding from staying pressed
  // on this computer.
  if (engines_.clipboard) engines_.clipboard->stop();
  if (engines_.files) engines_.files->cancelAll();
  if (engines_.capture) engines_.capture->stop();
  if (engines_.input) engines_.input->releaseAllKeys();
  if (engines_.displays) engines_.displays->teardown();

  if (channel) {
    // The channel outlives this call while its queue drains, so its handlers are removed first and
    // late messages are not delivered to a closed session.
    channel->onOpen = nullptr;
    channel->onMessage = nullptr;
    channel->onClose = nullptr;
  }
  if (connection) {
    connection->onLocalCandidate = nullptr;
    connection->onIceConnectionState = nullptr;
    connection->onDataChannel = nullptr;
  }
  closeTransportAfterFlush(std::move(channel), std::move(connection));
  // The owner hears last, when the engines are stopped and the transport is already on its way
  // out.
  if (onClosed) onClosed(reason);
}

void WebRTCPeerSession::closeTransportAfterFlush(std::shared_ptr<webrtc::DataChannel> channel,
                                                 std::shared_ptr<webrtc::PeerConnection> connection) {
  // A last "pin_failed" or "session_expired" must reach the viewer before the connection goes:
  // wait until the channel's queue drains, for a short while at most.
  const auto deadline = std::chrono::steady_clock::now() + kFinalMessageGrace;
  // The function holds a shared pointer to itself, so polling can go on after this method has
  // returned and the session is destroyed.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [channel, connection, deadline, poll]() mutable {
    // A missing channel, or one no longer open, counts as drained because nothing more can be
    // delivered on it.
    const bool drained = !channel || channel->state() != webrtc::DataChannel::State::Open || channel->bufferedAmount() == 0;
    if (!drained && std::chrono::steady_clock::now() < deadline) {
      // At 50 ms a round within a 1,000 ms limit, this repeats about 20 times at most for a viewer
      // that has stopped reading.
      QTimer::singleShot(kFinalMessagePollInterval, QCoreApplication::instance(), [poll] { (*poll)(); });
      return;
    }
    // A little more time for the last SCTP packet in flight.
    QTimer::singleShot(kFinalMessagePollInterval, QCoreApplication::instance(), [channel, connection, poll]() mutable {
      if (channel) channel->close();
      if (connection) connection->close();
      // Counted down only after both closes have been called, so finishClosingSessions does not
      // move on to waiting for connections too early.
      --pendingTransportCloses;
      *poll = nullptr;  // break the cycle
    });
  };
  if (!channel && !connection) return;
  ++pendingTransportCloses;
  (*poll)();
}

}  // namespace quorvex::host
