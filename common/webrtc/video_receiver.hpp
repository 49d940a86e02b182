#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvex::webrtc {

namespace impl {
class VideoReceiverBranch;
struct Events;
}

// The incoming video of a receive-only transceiver, decoded (avdec_h264) to BGRx. Only the
// newest decoded frame is kept; older ones are dropped, never queued. Frames are handed out
// as the decoder's own buffers, shared and read-only: taking one copies nothing.
class VideoReceiver : public std::enable_shared_from_this<VideoReceiver> {
 public:
  struct Frame {
    const std::uint8_t* bgrx = nullptr;  // `height` rows of `width` BGRx pixels, `stride` bytes apart
    int stride = 0;
    int width = 0;
    int height = 0;

    const std::uint8_t* pixel(int x, int y) const { return bgrx + std::size_t(stride) * y + std::size_t(x) * 4; }

   protected:
    Frame() = default;
    ~Frame() = default;
  };

  // What the path carries, as measured where the packets arrive.
  struct PathStats {
    int incomingBps = 0;        // over the last half second, retransmissions included
    double lossPercent = 0;     // packets missing on arrival over the last second, before repair
    bool limitedByPath = false;  // the path pushed back in the last quarter minute
  };

  explicit VideoReceiver(std::shared_ptr<impl::VideoReceiverBranch> branch);
  ~VideoReceiver();
  VideoReceiver(const VideoReceiver&) = delete;
  VideoReceiver& operator=(const VideoReceiver&) = delete;

  // Posted when a new frame is ready; several frames between two calls give one call.
  std::function<void()> onFrame;
  // Nothing before the first frame. A frame stays valid as long as it is held.
  std::shared_ptr<const Frame> latestFrame() const;
  PathStats pathStats() const;

 private:
  friend class PeerConnection;
  friend struct impl::Events;
  void handleFrameReady();
  void detach();

  std::shared_ptr<impl::VideoReceiverBranch> branch_;
  bool detached_ = false;
};

}  // namespace quorvex::webrtc
