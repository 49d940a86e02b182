#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::webrtc {

namespace impl {
class DataChannelLink;
struct Events;
}

// One SCTP data channel of a PeerConnection. Callbacks arrive through the connection's Post;
// none fires after close(), nor after the connection closed.
class DataChannel : public std::enable_shared_from_this<DataChannel> {
 public:
  enum class State { Connecting, Open, Closing, Closed };

  explicit DataChannel(std::unique_ptr<impl::DataChannelLink> link);
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  const std::string& label() const;
  State state() const;

  // False when the channel is not open or the text could not be queued.
  bool sendText(const std::string& utf8);
  std::uint64_t bufferedAmount() const;
  // onBufferedAmountLow fires when the queue drains to this many bytes or fewer.
  void setBufferedAmountLowThreshold(std::uint64_t bytes);

  std::function<void()> onOpen;
  std::function<void()> onClose;
  std::function<void(const std::string& data, bool binary)> onMessage;
  std::function<void()> onBufferedAmountLow;

  void close();  // idempotent

 private:
  friend class impl::DataChannelLink;
  friend struct impl::Events;
  friend class PeerConnection;

  // Owner thread: what the GStreamer side reported, in order.
  void handleState(State state);
  void handleMessage(const std::string& data, bool binary);
  void handleBufferedAmountLow();
  // The connection is closing: no callback from now on.
  void detach();

  std::unique_ptr<impl::DataChannelLink> link_;
  std::string label_;
  State state_ = State::Connecting;
  bool finished_ = false;  // closed by us or detached: silent from now on
  bool openReported_ = false;
};

}  // namespace quorvex::webrtc
