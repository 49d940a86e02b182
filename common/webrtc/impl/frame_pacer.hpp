#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/webrtc/video_sender.hpp"

namespace quorvex::webrtc::impl {

// Decides when a frame goes to the encoder. Frames arrive only when the picture changed, so
// the pacer keeps the last one: a frame that came too soon for the frame-rate cap goes out when
// its slot opens, a key-frame request sends the last picture again (an encoder makes key
// frames only from input), and an unchanged picture is sent again once a second, every few
// seconds as a key frame.
class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kIdleRefreshInterval = std::chrono::seconds(1);
  static constexpr auto kIdleKeyFrameInterval = std::chrono::seconds(3);
  // Key frames asked for sooner than this after the last one wait for it to pass.
  static constexpr auto kMinKeyFrameGap = std::chrono::milliseconds(400);

  struct Hooks {
    std::function<void(const VideoFrame&)> push;
    std::function<void()> forceKeyFrame;  // the encoder's next picture is a key frame
    std::function<Clock::time_point()> lastKeyFrameAt;
  };

  explicit FramePacer(Hooks hooks, int maxFramerate);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Any thread. The frame goes out now, or waits for its slot (replacing one that waits).
  void offer(const VideoFrame& frame);
  void setMaxFramerate(int fps);
  int maxFramerate() const;
  // The receiver asked for a key frame: the last picture goes again as one (an encoder makes
  // key frames only from input), soon after the previous key frame at the earliest.
  void repeatForKeyFrame();
  // No frame goes out after this returns.
  void stop();

 private:
  void run();
  Clock::duration slot() const;  // the shortest gap between two frames
  // Sends the last frame: as it came when it still waits, else again with nothing changed.
  void pushLastLocked(Clock::time_point now);
  void pushKeyFrameLocked(std::unique_lock<std::mutex>& lock);

  const Hooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<VideoFrame> last_;
  bool lastWaiting_ = false;  // last_ has not gone out yet
  bool repeatRequested_ = false;
  bool stopping_ = false;
  int maxFramerate_;
  std::optional<Clock::time_point> lastPushedAt_;
  std::optional<Clock::time_point> lastKeyFrameForcedAt_;
  std::thread thread_;
};

}  // namespace quorvex::webrtc::impl
