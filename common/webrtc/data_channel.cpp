/*
 * Brings a WebRTC data channel's signals from GStreamer threads to the owner's loop, and sends
 * text the other way. adopt() builds the DataChannel with its link and connects the signal
 * handlers. A handler copies what it was given and dispatches a task, which locks the weak owner
 * and goes through Events to the private handle methods. state_ and finished_ have no lock, so
 * they belong to the owner's thread, and the tasks check them there.
 */
#include "common/webrtc/data_channel.hpp"

#include <utility>

#include "common/webrtc/impl/data_channel_link.hpp"
#include "common/webrtc/impl/events.hpp"
#include "common/webrtc/impl/gst_runtime.hpp"

namespace quorvex::webrtc {

namespace impl {

namespace {

struct ChannelContext {
  std::shared_ptr<Dispatcher> dispatcher;
  // Weak, because the channel owns the link whose signal handlers use this context; a shared
  // pointer held there would keep the channel alive.
  std::weak_ptr<DataChannel> owner;
};

DataChannel::State toState(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
      return DataChannel::State::Open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
      return DataChannel::State::Closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
      return DataChannel::State::Closed;
    default:
      return DataChannel::State::Connecting;
  }
}

GstWebRTCDataChannelState readyState(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state;
}

void onReadyState(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
  HandlerScope scope;
  auto& context = *static_cast<ChannelContext*>(data);
  // Read here rather than in the task, so the loop gets the state as of this signal and not what
  // the channel has become by the time the task runs.
  const DataChannel::State state = toState(readyState(channel));
  context.dispatcher->dispatch([owner = context.owner, state] {
    // The locked pointer also keeps the channel alive through its callback, even if that callback
    // drops the last other reference.
    if (auto self = owner.lock()) impl::Events::channelState(*self, state);
  });
}

void onMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  HandlerScope scope;
  auto& context = *static_cast<ChannelContext*>(data);
  // The text is only lent for the signal, so it is copied before the task is posted. Null becomes
  // an empty message.
  std::string message = text != nullptr ? text : "";
  context.dispatcher->dispatch([owner = context.owner, message = std::move(message)] {
    if (auto self = owner.lock()) impl::Events::channelMessage(*self, message, false);
  });
}

void onMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  HandlerScope scope;
  auto& context = *static_cast<ChannelContext*>(data);
  std::string message;
  if (bytes != nullptr) {
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The length comes from the GBytes, so zero bytes inside the data survive. Null or empty data
    // gives an empty message.
    if (raw != nullptr) message.assign(raw, size);
  }
  context.dispatcher->dispatch([owner = context.owner, message = std::move(message)] {
    if (auto self = owner.lock()) impl::Events::channelMessage(*self, message, true);
  });
}

void onBufferedAmountLow(GstWebRTCDataChannel*, gpointer data) {
  HandlerScope scope;
  auto& context = *static_cast<ChannelContext*>(data);
  context.dispatcher->dispatch([owner = context.owner] {
    if (auto self = owner.lock()) impl::Events::channelBufferedAmountLow(*self);
  });
}

}  // namespace

std::shared_ptr<DataChannel> DataChannelLink::adopt(GstWebRTCDataChannel* channel,
                                                    std::shared_ptr<Dispatcher> dispatcher) {
  auto link = std::make_unique<DataChannelLink>(channel, std::move(dispatcher));
  DataChannelLink* raw = link.get();
  auto dataChannel = std::make_shared<DataChannel>(std::move(link));
  gchar* label = nullptr;
  g_object_get(channel, "label", &label, nullptr);
  dataChannel->label_ = label != nullptr ? label : "";
  g_free(label);
  // Comes last: the handlers need a weak pointer to the finished shared object, and the label must
  // be set before an event can reach the owner.
  raw->listen(dataChannel);
  return dataChannel;
}

DataChannelLink::DataChannelLink(GstWebRTCDataChannel* channel, std::shared_ptr<Dispatcher> dispatcher)
    : channel_(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel))), dispatcher_(std::move(dispatcher)) {}

DataChannelLink::~DataChannelLink() {
  // Handlers go before the reference does, since the channel may live on through references held
  // elsewhere.
  disconnect();
  gst_object_unref(channel_);
}

// Connects the handlers before reading the state, so a change in between is not lost. It may then
// be reported twice, and handleState() drops the repeat.
void DataChannelLink::listen(const std::weak_ptr<DataChannel>& owner) {
  ChannelContext context{dispatcher_, owner};
  handlerIds_.push_back(
      connectWithContext(channel_, "notify::ready-state", G_CALLBACK(onReadyState), context));
  handlerIds_.push_back(
      connectWithContext(channel_, "on-message-string", G_CALLBACK(onMessageString), context));
  handlerIds_.push_back(connectWithContext(channel_, "on-message-data", G_CALLBACK(onMessageData), context));
  handlerIds_.push_back(
      connectWithContext(channel_, "on-buffered-amount-low", G_CALLBACK(onBufferedAmountLow), context));
  // A channel the remote opened may already be open before anyone listened.
  const DataChannel::State state = toState(readyState(channel_));
  if (state != DataChannel::State::Connecting) {
    dispatcher_->dispatch([owner, state] {
      if (auto self = owner.lock()) impl::Events::channelState(*self, state);
    });
  }
}

void DataChannelLink::disconnect() {
  for (gulong id : handlerIds_) g_signal_handler_disconnect(channel_, id);
  // Emptied so that a second call, such as the destructor's after close(), does not disconnect the
  // same ids again.
  handlerIds_.clear();
}

}  // namespace impl

DataChannel::DataChannel(std::unique_ptr<impl::DataChannelLink> link) : link_(std::move(link)) {}

DataChannel::~DataChannel() = default;

const std::string& DataChannel::label() const { return label_; }

DataChannel::State DataChannel::state() const { return state_; }

bool DataChannel::sendText(const std::string& utf8) {
  // state_ changes only when a posted task has run, so this still refuses while the news that the
  // channel opened waits in the loop.
  if (finished_ || state_ != State::Open) return false;
  GError* error = nullptr;
  const bool sent = gst_webrtc_data_channel_send_string_full(link_->channel(), utf8.c_str(), &error);
  g_clear_error(&error);
  return sent;
}

std::uint64_t DataChannel::bufferedAmount() const {
  guint64 amount = 0;
  g_object_get(link_->channel(), "buffered-amount", &amount, nullptr);
  return amount;
}

void DataChannel::setBufferedAmountLowThreshold(std::uint64_t bytes) {
  if (finished_) return;
  // The argument is variadic, so its type must match the 64-bit property exactly.
  g_object_set(link_->channel(), "buffered-amount-low-threshold", guint64(bytes), nullptr);
}

void DataChannel::close() {
  if (finished_) return;
  // Set first, which silences tasks already queued on the loop. Disconnecting before the native
  // close then keeps its state changes from being posted, so a local close does not call onClose.
  finished_ = true;
  link_->disconnect();
  if (state_ != State::Closed) gst_webrtc_data_channel_close(link_->channel());
  state_ = State::Closed;  // we no longer report the closing handshake
}

// Goes silent like close(), but leaves the native channel unclosed.
void DataChannel::detach() {
  finished_ = true;
  state_ = State::Closed;
  link_->disconnect();
}

void DataChannel::handleState(State state) {
  // Closed is final: a stale "open" read at adoption must not revive the channel.
  if (finished_ || state == state_ || state_ == State::Closed) return;
  state_ = state;
  // onOpen runs at most once, even if Open is reported again after Closing. Closing itself changes
  // state_ without a callback, and a channel that goes from Connecting straight to Closed calls
  // onClose alone.
  if (state == State::Open && !openReported_) {
    openReported_ = true;
    if (onOpen) onOpen();
  } else if (state == State::Closed) {
    if (onClose) onClose();
  }
}

void DataChannel::handleMessage(const std::string& data, bool binary) {
  // A message posted before close() can still arrive here afterwards.
  if (finished_) return;
  if (onMessage) onMessage(data, binary);
}

void DataChannel::handleBufferedAmountLow() {
  if (finished_) return;
  if (onBufferedAmountLow) onBufferedAmountLow();
}

}  // namespace quorvex::webrtc
