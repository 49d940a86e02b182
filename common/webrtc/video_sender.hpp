#pragma once

#include <cstdint>
#include <memory>

#include "common/webrtc/video_frame.hpp"

namespace quorvex::webrtc {

namespace impl {
class VideoSenderBranch;
}

struct VideoSenderConfig {
  int maxBitrateBps = 14'000'000;
  int maxFramerate = 60;
};

// The outgoing screen video: frames in, H.264 (constrained baseline, packetization mode 1)
// out to the peer. Frames are fitted and encoded with libx264 on an encoder thread of the
// sender's own, then appsrc → rtph264pay → webrtcbin. Created by PeerConnection::addVideoSender.
// All methods may be called from any thread.
//
// Frames come only when the picture changed. The sender keeps the last one and sends it again
// when the receiver asks for a key frame, when a frame had to wait for the frame-rate cap, and
// once a second while nothing changes (as a key frame every few seconds), so a lost packet
// never freezes the picture for good.
class VideoSender {
 public:
  explicit VideoSender(std::unique_ptr<impl::VideoSenderBranch> branch);
  ~VideoSender();
  VideoSender(const VideoSender&) = delete;
  VideoSender& operator=(const VideoSender&) = delete;

  // The encoder's picture size and nominal rate; frames of another size are scaled to it
  // (aspect kept, borders added). Until it is called the encoder takes the input's size.
  void setOutputFormat(int width, int height, int fps);

  // Hands one frame over without copying. Frames after the connection closed are dropped; a
  // slow encoder drops the oldest queued frame, never blocks.
  void pushFrame(const VideoFrame& frame);
  // A BGRx frame of one plane.
  void pushFrame(std::shared_ptr<const std::uint8_t> bgrxPixels, int width, int height, int bytesPerRow,
                 std::int64_t timestampNs);

  // Caps in force at once, without renegotiation. Within them the sender follows what the path
  // carries, from the receiver's feedback: bit rate first, then frame rate, then picture size.
  void setMaxBitrate(int bps);
  void setMaxFramerate(int fps);
  void requestKeyFrame();

  int maxBitrate() const;     // the cap, bit/s
  int targetBitrate() const;  // what the encoder targets now: the cap or less, as the path allows
  int maxFramerate() const;   // the cap; the path may allow fewer
  std::uint64_t encodedBytes() const;      // H.264 bytes the encoder has produced so far
  std::uint64_t encodedFrames() const;     // pictures the encoder has produced so far
  std::uint64_t encodedKeyFrames() const;  // of which key frames

 private:
  friend class PeerConnection;
  std::unique_ptr<impl::VideoSenderBranch> branch_;
};

}  // namespace quorvex::webrtc
