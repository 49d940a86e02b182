#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvex::viewer {

// The largest message the control channel carries: the SCTP maximum message size that
// GStreamer's WebRTC stack negotiates by default. A longer message is refused whole.
inline constexpr std::size_t kMaxControlMessageBytes = 65'536;

// The session's "control" channel as its senders see it.
class ControlChannelPort {
 public:
  virtual ~ControlChannelPort() = default;
  virtual bool isChannelOpen() const = 0;
  // Bytes queued on the channel and not yet handed to the transport.
  virtual std::uint64_t bufferedAmount() const = 0;
  // False when the channel is not open or the text could not be queued.
  virtual bool sendText(const std::string& text) = 0;
  // Asks to hear when the queue drains to `bytes` or fewer, so that a waiting sender can go
  // on at once; channels that cannot tell leave it to the sender's own waits.
  virtual void setBufferedAmountLowThreshold(std::uint64_t bytes) { (void)bytes; }
};

}  // namespace quorvex::viewer
