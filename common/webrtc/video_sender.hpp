#pragma once

#include <cstdint>
#include <memory>

namespace quorvex::webrtc {

namespace impl {
class VideoSenderBranch;
}

struct VideoSenderConfig {
  int maxBitrateBps = 14'000'000;
  int maxFramerate = 60;
};

// The outgoing screen video: BGRx frames in, H.264 (constrained baseline, packetization mode 1)
// out to the peer. appsrc → videoconvert/videoscale → x264enc (zerolatency, ultrafast, no
// B-frames) → rtph264pay. Created by PeerConnection::addVideoSender. All methods may be called
// from any thread.
class VideoSender {
 public:
  explicit VideoSender(std::unique_ptr<impl::VideoSenderBranch> branch);
  ~VideoSender();
  VideoSender(const VideoSender&) = delete;
  VideoSender& operator=(const VideoSender&) = delete;

  // The encoder's picture size and nominal rate; frames of another size are scaled to it
  // (aspect kept, borders added). Until it is called the encoder takes the input's size.
  void setOutputFormat(int width, int height, int fps);

  // Hands one frame over without copying: the pixels are held until the encoder is done
  // with them. Frames beyond the maximum frame rate, and frames after the connection
  // closed, are dropped. A slow encoder drops the oldest queued frame, never blocks.
  // Frames are stamped on arrival; `timestampNs` is accepted for the capture's sake but unused.
  void pushFrame(std::shared_ptr<const std::uint8_t> bgrxPixels, int width, int height, int bytesPerRow,
                 std::int64_t timestampNs);

  // Caps in force at once, without renegotiation.
  void setMaxBitrate(int bps);
  void setMaxFramerate(int fps);
  void requestKeyFrame();

  int maxBitrate() const;  // bit/s the encoder targets now
  int maxFramerate() const;
  std::uint64_t encodedBytes() const;  // H.264 bytes the encoder has produced so far

 private:
  friend class PeerConnection;
  std::unique_ptr<impl::VideoSenderBranch> branch_;
};

}  // namespace quorvex::webrtc
