#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvex::webrtc {

namespace impl {
class VideoReceiverBranch;
struct Events;
}

// The incoming video of a receive-only transceiver, decoded (avdec_h264) to BGRx. Only the
// newest decoded frame is kept; older ones are dropped, never queued.
class VideoReceiver : public std::enable_shared_from_this<VideoReceiver> {
 public:
  struct Frame {
    std::vector<std::uint8_t> bgrx;  // rows of width * 4 bytes, no padding
    int width = 0;
    int height = 0;
  };

  explicit VideoReceiver(std::shared_ptr<impl::VideoReceiverBranch> branch);
  ~VideoReceiver();
  VideoReceiver(const VideoReceiver&) = delete;
  VideoReceiver& operator=(const VideoReceiver&) = delete;

  // Posted when a new frame is ready; several frames between two calls give one call.
  std::function<void()> onFrame;
  std::optional<Frame> latestFrame() const;

 private:
  friend class PeerConnection;
  friend struct impl::Events;
  void handleFrameReady();
  void detach();

  std::shared_ptr<impl::VideoReceiverBranch> branch_;
  bool detached_ = false;
};

}  // namespace quorvex::webrtc
