#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace quorvex::webrtc::impl {

// Tells when the decoder takes in pictures but gives none out. After a packet that was lost for
// good the decoder drops every picture that refers to the damaged one (it never shows a broken
// picture), and nothing upstream knows: the packets after the loss all arrived. Only a key frame
// ends that, so the viewer asks for one, at most once per round of requests.
// Any thread: pictures go in on the decoder's thread and come out on the sink's.
class DecodeStallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A picture handed to the decoder; true when it is time to ask the sender for a key frame.
  bool pictureIn(Clock::time_point now);
  void pictureOut(Clock::time_point now);

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> firstInSinceOut_;
  int inSinceOut_ = 0;
  std::optional<Clock::time_point> lastRequest_;
};

}  // namespace quorvex::webrtc::impl
