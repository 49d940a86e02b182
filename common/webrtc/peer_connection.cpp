/*
 * Runs a WebRTC peer connection on top of a GStreamer pipeline with a webrtcbin in it. Signals,
 * bus errors and promise replies arrive on GStreamer's threads; their handlers copy what they need
 * and dispatch it to the owner, where the handle functions update state and call the application's
 * callbacks. Calls in the other direction go to webrtcbin as signals, with session descriptions
 * answered through promises. The m-line ids saved by setDescription are needed later to place
 * candidates, so descriptions come before candidates. close() ends it all, and later calls do
 * nothing or return empty results.
 */
#include "common/webrtc/peer_connection.hpp"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "common/webrtc/impl/data_channel_link.hpp"
#include "common/webrtc/impl/dispatcher.hpp"
#include "common/webrtc/impl/events.hpp"
#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/h264_offer.hpp"
#include "common/webrtc/impl/ice_agent_settings.hpp"
#include "common/webrtc/impl/rtp_session_settings.hpp"
#include "common/webrtc/impl/peer_farewell.hpp"
#include "common/webrtc/impl/sdp_lines.hpp"
#include "common/webrtc/impl/video_receiver_branch.hpp"
#include "common/webrtc/impl/video_sender_branch.hpp"

namespace quorvex::webrtc {

namespace {

// How long the jitter buffer waits for a missing packet to be sent again before it gives up
// (and the decoder asks for a key frame). Packets in order pass at once, so this costs nothing
// on a clean link; it covers a round trip of up to about 100 ms plus the sender's pacing of a
// large frame, whose last packets leave well after the time stamped on them.
constexpr guint kJitterBufferLatencyMs = 200;
// The payload type the viewer offers its video on (the answer keeps the offer's).
constexpr int kReceiverVideoPayloadType = 96;

Error webRtcError(WebRtcErrorCode code, std::string description) {
  return Error{kWebRtcErrorDomain, int(code), std::move(description)};
}

// States without a case of their own, including NEW, are reported as New.
IceConnectionState toIceState(GstWebRTCICEConnectionState state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return IceConnectionState::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return IceConnectionState::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return IceConnectionState::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return IceConnectionState::Failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return IceConnectionState::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return IceConnectionState::Closed;
    default:
      return IceConnectionState::New;
  }
}

// Matching is exact and case-sensitive: "offer" is accepted, "Offer" is not. An empty result makes
// setDescription report invalidSdpType.
std::optional<GstWebRTCSDPType> toSdpType(const std::string& type) {
  if (type == "offer") return GST_WEBRTC_SDP_TYPE_OFFER;
  if (type == "answer") return GST_WEBRTC_SDP_TYPE_ANSWER;
  if (type == "pranswer") return GST_WEBRTC_SDP_TYPE_PRANSWER;
  if (type == "rollback") return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  return std::nullopt;
}

// Receivers waiting for webrtcbin to expose their pads; read on streaming threads.
struct ReceiverRegistry {
  // addVideoReceiver and close() change the list while onPadAdded may be searching it on a
  // streaming thread.
  std::mutex mutex;
  std::vector<std::shared_ptr<impl::VideoReceiverBranch>> branches;

  // Returns a shared pointer, so a branch in use by onPadAdded survives close() clearing the list.
  // A null transceiver matches nothing, because registered branches always have one.
  std::shared_ptr<impl::VideoReceiverBranch> find(GstObject* transceiver) {
    std::lock_guard lock(mutex);
    for (auto& branch : branches) {
      if (branch->transceiver() == transceiver) return branch;
    }
    return nullptr;
  }
};

// What a webrtcbin or bus handler needs without touching the connection itself. The owner is weak,
// so a connected handler does not keep the connection alive, and the pointer is locked only inside
// the dispatched task.
struct HandlerContext {
  std::shared_ptr<impl::Dispatcher> dispatcher;
  std::weak_ptr<PeerConnection> owner;
  std::shared_ptr<ReceiverRegistry> receivers;
  GstElement* pipeline;  // outlives every handler: handlers go before the pipeline does
};

}  // namespace

struct PeerConnection::Internals {
  std::shared_ptr<impl::Dispatcher> dispatcher;
  std::shared_ptr<ReceiverRegistry> receivers = std::make_shared<ReceiverRegistry>();
  GstElement* pipeline = nullptr;   // owned
  // Borrowed: it is valid only as long as the pipeline, so close() clears both pointers together.
  GstElement* webrtcbin = nullptr;  // owned by the pipeline
  std::vector<gulong> handlerIds;
};

namespace {

void onIceCandidate(GstElement*, guint mlineIndex, gchar* candidate, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<HandlerContext*>(data);
  if (candidate == nullptr || *candidate == '\0') return;  // end of gathering
  // The candidate string belongs to the signal emission and may be gone by the time the task runs,
  // so the task carries its own copy.
  context.dispatcher->dispatch([owner = context.owner, mlineIndex, text = std::string(candidate)] {
    if (auto self = owner.lock()) impl::Events::localCandidate(*self, int(mlineIndex), text);
  });
}

void onIceStateNotify(GstElement* webrtcbin, GParamSpec*, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<HandlerContext*>(data);
  GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  // The notification carries no value, so the state is read here. Two quick changes may therefore
  // both read the later state; handleIceState drops the repetition.
  g_object_get(webrtcbin, "ice-connection-state", &state, nullptr);
  context.dispatcher->dispatch([owner = context.owner, state = toIceState(state)] {
    if (auto self = owner.lock()) impl::Events::iceState(*self, state);
  });
}

// Gathering ended. With no candidate of our own (only relayed ones allowed and no TURN server
// granted one), no check can ever succeed: that is an ICE failure, not a wait without end.
void onIceGatheringNotify(GstElement* webrtcbin, GParamSpec*, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<HandlerContext*>(data);
  GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  g_object_get(webrtcbin, "ice-gathering-state", &state, nullptr);
  if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
  context.dispatcher->dispatch([owner = context.owner] {
    if (auto self = owner.lock()) impl::Events::gatheringComplete(*self);
  });
}

void onRemoteDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<HandlerContext*>(data);
  // Checked before wrapping, so a channel that arrives while close() is under way is not adopted
  // for an owner that will not take it.
  if (channel == nullptr || context.dispatcher->stopped()) return;
  auto wrapped = impl::DataChannelLink::adopt(channel, context.dispatcher);
  context.dispatcher->dispatch([owner = context.owner, wrapped = std::move(wrapped)]() mutable {
    if (auto self = owner.lock()) impl::Events::remoteChannel(*self, std::move(wrapped));
  });
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<HandlerContext*>(data);
  // webrtcbin also announces the sink pads requested for senders. Only source pads carry received
  // media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  impl::GstRef<GstWebRTCRTPTransceiver> held(transceiver);
  // A pad whose transceiver has no registered receiver, or whose branch declines it, falls through
  // to the fakesink below. The held reference keeps the transceiver alive during the lookup.
  if (auto branch = context.receivers->find(GST_OBJECT(transceiver)); branch && branch->linkDecoder(context.pipeline, pad)) {
    return;
  }
  // Media nobody asked for is dropped rather than left unlinked (which would stop the stream).
  GstElement* sink = impl::makeElement("fakesink");
  if (sink == nullptr) return;
  // With async off, the sink does not make the running pipeline wait for a first buffer; with sync
  // off, it discards data on arrival instead of by the clock.
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(context.pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  impl::GstRef<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
  gst_pad_link(pad, sinkPad.get());
}

// Every message of the pipeline's bus passes here, on the thread that posts it. Errors go to
// the owner; nothing is queued, since nobody reads the bus otherwise.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  impl::HandlerScope scope;
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return GST_BUS_DROP;
  auto& context = *static_cast<HandlerContext*>(data);
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  // The element's name goes in front of the message, so the owner sees which part failed, for
  // instance "appsrc0: some message".
  std::string description = GST_MESSAGE_SRC_NAME(message) != nullptr ? GST_MESSAGE_SRC_NAME(message) : "pipeline";
  description += ": ";
  description += error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  g_free(debug);
  context.dispatcher->dispatch([owner = context.owner, description = std::move(description)] {
    if (auto self = owner.lock()) {
      impl::Events::pipelineError(*self, webRtcError(WebRtcErrorCode::pipeline, description));
    }
  });
  return GST_BUS_DROP;
}

struct DescriptionContext {
  std::shared_ptr<impl::Dispatcher> dispatcher;
  std::weak_ptr<PeerConnection> owner;
  // Moved out when the reply is handled, so it is called at most once.
  std::function<void(Result<std::string>)> done;
  // The key under which webrtcbin puts the description in its reply: "offer" or "answer".
  std::string field;
};

// webrtcbin reports a refusal as an "error" field in an otherwise normal reply, so a replied
// promise alone does not mean success. A null reply counts as no error here; onDescriptionSet
// relies on that, since a description that was applied needs no reply contents.
std::optional<std::string> replyError(const GstStructure* reply) {
  if (reply == nullptr || !gst_structure_has_field(reply, "error")) return std::nullopt;
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  std::string text = error != nullptr && error->message != nullptr ? error->message : "webrtcbin error";
  g_clear_error(&error);
  return text;
}

void onDescriptionCreated(GstPromise* promise, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<DescriptionContext*>(data);
  // Starts as a failure and is replaced only when a description or a specific error is found. A
  // promise that was interrupted or expired, or a reply without the expected field, thus still
  // gives the caller an answer.
  Result<std::string> result = webRtcError(WebRtcErrorCode::rejected, "no description was created");
  // The wait does not block: this callback runs once the promise has left its pending state, so it
  // only fetches the outcome.
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (auto error = replyError(reply)) {
      result = webRtcError(WebRtcErrorCode::rejected, *error);
    } else if (reply != nullptr) {
      GstWebRTCSessionDescription* description = nullptr;
      gst_structure_get(reply, context.field.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
      if (description != nullptr) {
        gchar* text = gst_sdp_message_as_text(description->sdp);
        result = std::string(text);
        g_free(text);
        gst_webrtc_session_description_free(description);
      }
    }
  }
  context.dispatcher->dispatch([owner = context.owner, done = std::move(context.done), result = std::move(result)] {
    auto self = owner.lock();
    // The connection can close between the dispatch and this point. In that case the callback is
    // dropped without being called, so callers must not count on it for cleanup.
    if (self && !self->isClosed() && done) done(result);
  });
}

struct SetContext {
  std::shared_ptr<impl::Dispatcher> dispatcher;
  std::weak_ptr<PeerConnection> owner;
  std::function<void(Result<Done>)> done;
};

void onDescriptionSet(GstPromise* promise, gpointer data) {
  impl::HandlerScope scope;
  auto& context = *static_cast<SetContext*>(data);
  // Unlike a created description, success carries no data here, so the result starts as done and
  // only a failure overwrites it.
  Result<Done> result = Done{};
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    result = webRtcError(WebRtcErrorCode::rejected, "the description was not applied");
  } else if (auto error = replyError(gst_promise_get_reply(promise))) {
    result = webRtcError(WebRtcErrorCode::rejected, *error);
  }
  context.dispatcher->dispatch([owner = context.owner, done = std::move(context.done), result = std::move(result)] {
    auto self = owner.lock();
    if (self && !self->isClosed() && done) done(result);
  });
}

// Makes a promise that owns a heap copy of the context. The callback only borrows the context; the
// notify function deletes it when the promise is finished with it, whether or not a reply came.
template <typename Context>
GstPromise* promiseWith(void (*callback)(GstPromise*, gpointer), Context context) {
  return gst_promise_new_with_change_func(callback, new Context(std::move(context)), [](gpointer data) {
    impl::HandlerScope scope;  // may drop the last reference to what `done` captured
    delete static_cast<Context*>(data);
  });
}

}  // namespace

std::shared_ptr<PeerConnection> PeerConnection::create(PeerConnectionConfig config) {
  if (!impl::ensureGstreamer()) return nullptr;
  // The environment can only tighten the policy: the exact value "relay" forces relayed
  // candidates, and any other value leaves the configured policy alone.
  if (const char* policy = std::getenv(kIceTransportPolicyVariable); policy != nullptr && std::string(policy) == "relay") {
    config.iceTransportPolicy = IceTransportPolicy::relay;
  }
  // start() hands out weak_from_this(), which is empty until a shared pointer owns the object.
  // That is why starting is a separate step and not part of the constructor.
  std::shared_ptr<PeerConnection> connection(new PeerConnection(std::move(config)));
  if (!connection->start()) return nullptr;
  return connection;
}

PeerConnection::PeerConnection(PeerConnectionConfig config)
    : config_(std::move(config)), internals_(std::make_unique<Internals>()) {
  // The parameter has already been moved from, so the post function is read from the member.
  internals_->dispatcher = std::make_shared<impl::Dispatcher>(config_.post);
}

// Does nothing more when the connection was closed before, as close() returns at once the second
// time.
PeerConnection::~PeerConnection() { close(); }

bool PeerConnection::start() {
  Internals& in = *internals_;
  GstElement* webrtcbin = impl::makeElement("webrtcbin");
  if (webrtcbin == nullptr) return false;
  in.pipeline = gst_pipeline_new(nullptr);
  // A new pipeline has a floating reference; sinking it makes it ours. webrtcbin needs no such
  // step, as adding it to the pipeline hands it over.
  gst_object_ref_sink(in.pipeline);
  gst_bin_add(GST_BIN(in.pipeline), webrtcbin);
  in.webrtcbin = webrtcbin;
  // A remote-access program never asks routers to open ports for it.
  if (!impl::confineIceAgent(webrtcbin)) {
    close();
    return false;
  }

  // All media and data travel over a single transport. addRemoteCandidate has the matching rule
  // for candidates of bundled m-lines.
  gst_util_set_object_arg(G_OBJECT(webrtcbin), "bundle-policy", "max-bundle");
  g_object_set(webrtcbin, "latency", kJitterBufferLatencyMs, nullptr);
  impl::tuneRtpSession(webrtcbin);
  impl::applyIceServers(webrtcbin, config_.stunUrls, config_.iceServers, config_.iceTransportPolicy);

  // Each connection below gets this context, and the bus handler gets a heap copy of its own that
  // is deleted when close() removes the handler.
  HandlerContext context{in.dispatcher, weak_from_this(), in.receivers, in.pipeline};
  impl::GstRef<GstBus> bus(gst_element_get_bus(in.pipeline));
  gst_bus_set_sync_handler(bus.get(), onBusMessage, new HandlerContext(context), [](gpointer data) {
    impl::HandlerScope scope;
    delete static_cast<HandlerContext*>(data);
  });
  // The ids are kept so that close() can disconnect each handler while webrtcbin still exists.
  // Connecting happens before the pipeline plays, so no early signal is missed.
  in.handlerIds = {
      impl::connectWithContext(webrtcbin, "on-ice-candidate", G_CALLBACK(onIceCandidate), context),
      impl::connectWithContext(webrtcbin, "notify::ice-connection-state", G_CALLBACK(onIceStateNotify), context),
      impl::connectWithContext(webrtcbin, "notify::ice-gathering-state", G_CALLBACK(onIceGatheringNotify), context),
      impl::connectWithContext(webrtcbin, "on-data-channel", G_CALLBACK(onRemoteDataChannel), context),
      impl::connectWithContext(webrtcbin, "pad-added", G_CALLBACK(onPadAdded), context),
  };

  if (gst_element_set_state(in.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // Handlers are connected by now, so the failure goes through the same teardown as a normal
    // close.
    close();
    return false;
  }
  return true;
}

std::shared_ptr<VideoSender> PeerConnection::addVideoSender(const VideoSenderConfig& config) {
  if (closed_) return nullptr;
  auto branch = impl::VideoSenderBranch::attach(internals_->pipeline, internals_->webrtcbin, config);
  if (!branch) return nullptr;
  auto sender = std::make_shared<VideoSender>(std::move(branch));
  // The list keeps the sender alive beside the caller, because setDescription must reach its
  // branch when an offer arrives and close() must detach it.
  senders_.push_back(sender);
  return sender;
}

std::shared_ptr<VideoReceiver> PeerConnection::addVideoReceiver() {
  if (closed_) return nullptr;
  // Offered as constrained baseline with packetization mode 1, as every WebRTC sender can send.
  const std::string offered =
      "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=" +
      std::to_string(kReceiverVideoPayloadType) +
      ",packetization-mode=(string)1,profile-level-id=(string)42e01f,level-asymmetry-allowed=(string)1,"
      "rtcp-fb-nack-pli=(boolean)true";
  GstCaps* caps = gst_caps_from_string(offered.c_str());
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(internals_->webrtcbin, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                        &transceiver);
  gst_caps_unref(caps);
  if (transceiver == nullptr) return nullptr;
  // A lost packet is asked for again (NACK, answered on an RTX payload) before a key frame.
  g_object_set(transceiver, "do-nack", TRUE, nullptr);
  auto branch = std::make_shared<impl::VideoReceiverBranch>(internals_->dispatcher, GST_OBJECT(transceiver));
  // The branch took its own reference in its constructor, so the one returned by the signal can
  // go.
  gst_object_unref(transceiver);
  branch->setPathMonitor(impl::ReceivePathMonitor::attach(internals_->webrtcbin, kReceiverVideoPayloadType));
  auto receiver = std::make_shared<VideoReceiver>(branch);
  // The branch refers back weakly, since the receiver is built around the branch and two strong
  // pointers would keep each other alive.
  branch->setOwner(receiver);
  {
    // Registration comes last. Once the branch is in the list, a streaming thread may find it and
    // start decoding, so its owner and path monitor must already be set.
    std::lock_guard lock(internals_->receivers->mutex);
    internals_->receivers->branches.push_back(branch);
  }
  receivers_.push_back(receiver);
  return receiver;
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(const std::string& label,
                                                               const std::string& protocol) {
  if (closed_) return nullptr;
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, "protocol", G_TYPE_STRING,
                                            protocol.c_str(), nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(internals_->webrtcbin, "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (channel == nullptr) return nullptr;
  auto wrapped = impl::DataChannelLink::adopt(channel, internals_->dispatcher);
  // Releases the reference that the signal returned; from here on the channel is reached through
  // its wrapper.
  gst_object_unref(channel);
  trackChannel(wrapped);
  return wrapped;
}

void PeerConnection::createOffer(std::function<void(Result<std::string>)> done) {
  createDescription("create-offer", "offer", std::move(done));
}

void PeerConnection::createAnswer(std::function<void(Result<std::string>)> done) {
  // The remote offer is copied at the time of the call, so a later offer cannot change how this
  // answer is completed. Errors pass through to the callback unchanged.
  createDescription("create-answer", "answer",
                    [offer = remoteOfferSdp_, done = std::move(done)](Result<std::string> answer) {
                      if (answer) answer = impl::withReceiverEstimateFeedback(answer.value(), offer);
                      done(std::move(answer));
                    });
}

void PeerConnection::createDescription(const char* signal, const char* field,
                                       std::function<void(Result<std::string>)> done) {
  // On a closed connection the callback is dropped, not called with an error.
  if (closed_) return;
  GstPromise* promise = promiseWith(
      onDescriptionCreated, DescriptionContext{internals_->dispatcher, weak_from_this(), std::move(done), field});
  g_signal_emit_by_name(internals_->webrtcbin, signal, nullptr, promise);
  gst_promise_unref(promise);  // webrtcbin holds its own reference until it replies
}

void PeerConnection::setLocalDescription(const std::string& type, const std::string& sdp,
                                         std::function<void(Result<Done>)> done) {
  setDescription(true, type, sdp, std::move(done));
}

void PeerConnection::setRemoteDescription(const std::string& type, const std::string& sdp,
                                          std::function<void(Result<Done>)> done) {
  setDescription(false, type, sdp, std::move(done));
}

// Checks the type and text, records what later steps need from them, and then passes the
// description to webrtcbin. A description rejected by the checks changes none of the saved ids or
// the stored offer; one that webrtcbin refuses later has already been recorded.
void PeerConnection::setDescription(bool local, const std::string& type, const std::string& sdp,
                                    std::function<void(Result<Done>)> done) {
  if (closed_) return;
  // Moves the callback away, so each use must be followed by a return, as in the two below.
  auto fail = [this, &done](Error error) {
    // Still asynchronous, so callers see one order whatever the outcome.
    internals_->dispatcher->dispatch([owner = weak_from_this(), done = std::move(done), error = std::move(error)] {
      auto self = owner.lock();
      if (self && !self->closed_ && done) done(error);
    });
  };
  const auto sdpType = toSdpType(type);
  if (!sdpType) return fail(webRtcError(WebRtcErrorCode::invalidSdpType, "unknown description type: " + type));

  GstSDPMessage* message = nullptr;
  if (!sdp.empty()) gst_sdp_message_new_from_text(sdp.c_str(), &message);
  // The null test must stay first, because the tests after it read the message. An embedded zero
  // byte is refused because the parser, given a C string, stops there while the helpers below
  // receive the whole text. Except for a rollback, a description must have at least one m-line.
  if (message == nullptr || sdp.find('\0') != std::string::npos || !sdp.starts_with("v=0") ||
      gst_sdp_message_get_origin(message) == nullptr || gst_sdp_message_get_origin(message)->sess_id == nullptr ||
      (*sdpType != GST_WEBRTC_SDP_TYPE_ROLLBACK && gst_sdp_message_medias_len(message) == 0)) {
    // Freed by hand on this path only; further down the session description takes ownership of the
    // message.
    if (message != nullptr) gst_sdp_message_free(message);
    return fail(webRtcError(WebRtcErrorCode::invalidSdp, "not a usable session description"));
  }

  if (local) {
    // Saved in m-line order, so a position in the list is the m-line index that webrtcbin uses.
    localMids_ = impl::mediaMids(sdp);
  } else {
    remoteMids_ = impl::mediaMids(sdp);
    remoteBundle_ = impl::bundleGroup(sdp);
    if (*sdpType == GST_WEBRTC_SDP_TYPE_OFFER) {
      remoteOfferSdp_ = sdp;
      // Must happen before the offer is passed on, because webrtcbin matches transceivers against
      // it by their caps. If the choice is payload type 102, the senders move from their default
      // 96 to 102 first. Without a choice they keep their current payload.
      if (auto payload = impl::chooseOfferedH264Payload(sdp)) {
        for (auto& sender : senders_) sender->branch_->useOfferedPayload(*payload);
      }
    }
  }

  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(*sdpType, message);
  GstPromise* promise =
      promiseWith(onDescriptionSet, SetContext{internals_->dispatcher, weak_from_this(), std::move(done)});
  g_signal_emit_by_name(internals_->webrtcbin, local ? "set-local-description" : "set-remote-description",
                        description, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(description);
}

// Returns an empty string when closed or when no local description has been set, so callers need
// to test for empty.
std::string PeerConnection::localDescriptionSdp() const {
  if (closed_) return {};
  GstWebRTCSessionDescription* description = nullptr;
  g_object_get(internals_->webrtcbin, "local-description", &description, nullptr);
  if (description == nullptr) return {};
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string sdp = text != nullptr ? text : "";
  g_free(text);
  gst_webrtc_session_description_free(description);
  return sdp;
}

void PeerConnection::addRemoteCandidate(const IceCandidate& candidate) {
  if (closed_) return;
  std::string_view text = candidate.candidate;
  // Accepts both the bare form and the form of an SDP attribute line: "a=candidate:1 ..." becomes
  // "candidate:1 ...".
  if (text.starts_with("a=")) text.remove_prefix(2);
  // Refuses control characters, among them line breaks that could start another SDP line. Where
  // char is signed, bytes from 0x80 up are negative and are refused too. Unusable candidates,
  // including the empty one that marks the end, are ignored without an error.
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c != 0x7f; });
  if (text.empty() || !printable || !text.starts_with("candidate:")) return;

  int mlineIndex = candidate.sdpMLineIndex;
  if (candidate.sdpMid) {
    auto found = std::find(remoteMids_.begin(), remoteMids_.end(), *candidate.sdpMid);
    // The id takes precedence over the index. An id that the remote description does not contain
    // leaves the given index in force.
    if (found != remoteMids_.end()) mlineIndex = int(found - remoteMids_.begin());
  }
  if (mlineIndex < 0) return;
  // Bundled m-lines share the transport of the bundle's first m-line, and webrtcbin keeps
  // only that one.
  if (std::size_t(mlineIndex) < remoteMids_.size() && !remoteBundle_.empty() &&
      std::find(remoteBundle_.begin(), remoteBundle_.end(), remoteMids_[mlineIndex]) != remoteBundle_.end()) {
    // With ids "0", "1", "2" all bundled and "0" leading the group, a candidate for "1" starts
    // with index 1 and is sent to index 0. An m-line outside the group keeps its own index.
    auto tag = std::find(remoteMids_.begin(), remoteMids_.end(), remoteBundle_.front());
    if (tag != remoteMids_.end()) mlineIndex = int(tag - remoteMids_.begin());
  }
  g_signal_emit_by_name(internals_->webrtcbin, "add-ice-candidate", guint(mlineIndex), std::string(text).c_str());
}

void PeerConnection::close() {
  if (closed_) return;
  // Set before anything is torn down, so a nested call to close() returns at once and the handle
  // functions ignore whatever reaches them.
  closed_ = true;
  Internals& in = *internals_;
  // Stopped before the handlers are disconnected, since one of them may be running on another
  // thread; onRemoteDataChannel looks at this state.
  in.dispatcher->stop();
  if (in.webrtcbin != nullptr) {
    for (gulong id : in.handlerIds) g_signal_handler_disconnect(in.webrtcbin, id);
  }
  in.handlerIds.clear();
  if (in.pipeline != nullptr) {
    impl::GstRef<GstBus> bus(gst_element_get_bus(in.pipeline));
    // Clearing the handler also deletes its context. Errors caused by the teardown are then no
    // longer reported to the owner.
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  }
  std::vector<GstWebRTCDataChannel*> channels;
  for (auto& weakChannel : channels_) {
    if (auto channel = weakChannel.lock()) {
      channel->detach();
      // Takes an extra reference for the farewell, which may need the channel after the
      // application has dropped its wrapper.
      channels.push_back(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel->link_->channel())));
    }
  }
  // Senders stop their encoder and pacer threads here, before the pipeline they feed is given
  // away.
  for (auto& sender : senders_) sender->branch_->detach();
  for (auto& receiver : receivers_) receiver->detach();
  // The pipeline and the channel references are handed over here, so the pointers are cleared
  // right after and not released. The pipeline is null if start() could not make a webrtcbin.
  impl::closeTellingPeer(in.pipeline, std::move(channels));
  in.pipeline = nullptr;
  in.webrtcbin = nullptr;
  {
    std::lock_guard lock(in.receivers->mutex);
    // Drops the registry's hold on the branches. The lock is needed because a pad handler that was
    // already running may still be searching the list.
    in.receivers->branches.clear();
  }
}

bool waitForClosedConnections(std::chrono::milliseconds bound) { return impl::waitForFarewells(bound); }

void PeerConnection::handleGatheringComplete() {
  // A single candidate is enough to leave the verdict to the ICE checks. With a count of 0 the
  // state becomes Failed and the application is told through the usual callback.
  if (closed_ || localCandidateCount_ > 0) return;
  handleIceState(IceConnectionState::Failed);
}

void PeerConnection::handleLocalCandidate(int mlineIndex, const std::string& candidate) {
  // Counted before the early return, so the tally is right even when the application listens for
  // no candidates; handleGatheringComplete would otherwise report a failure.
  ++localCandidateCount_;
  if (closed_ || !onLocalCandidate) return;
  IceCandidate out{candidate, std::nullopt, mlineIndex};
  // With local ids "video" and "data", index 1 yields sdpMid "data". An index beyond the list or
  // an empty id leaves sdpMid unset, and the receiver has to go by the index.
  if (std::size_t(mlineIndex) < localMids_.size() && !localMids_[mlineIndex].empty()) {
    out.sdpMid = localMids_[mlineIndex];
  }
  onLocalCandidate(out);
}

void PeerConnection::handleIceState(IceConnectionState state) {
  if (closed_ || state == iceState_) return;
  // Stored before the callback runs, so a repeated state is dropped even if it comes in during the
  // callback.
  iceState_ = state;
  if (onIceConnectionState) onIceConnectionState(state);
}

void PeerConnection::handleRemoteChannel(std::shared_ptr<DataChannel> channel) {
  if (closed_) return;
  // Tracked before the application sees it, so that a close() from inside the callback detaches
  // this channel as well.
  trackChannel(channel);
  if (onDataChannel) onDataChannel(std::move(channel));
}

void PeerConnection::handlePipelineError(const Error& error) {
  if (closed_ || errorReported_) return;
  // One fault often makes several elements post errors. Only the first is reported, and the flag
  // is set before the callback so that nested errors stay silent.
  errorReported_ = true;
  if (onError) onError(error);
}

void PeerConnection::trackChannel(const std::shared_ptr<DataChannel>& channel) {
  // The list holds channels weakly and leaves their lifetime to others. Removing expired entries
  // on each addition keeps it from growing when many short-lived channels come and go.
  std::erase_if(channels_, [](const std::weak_ptr<DataChannel>& weak) { return weak.expired(); });
  channels_.push_back(channel);
}

}  // namespace quorvex::webrtc
