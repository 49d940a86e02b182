#pragma once

#include <chrono>

namespace quorvex::webrtc::impl {

// What a picture gives up when the path carries less than it needs at full size and rate:
// first frames (a screen stays readable at 30 or 15 a second), then size, which the viewer
// scales up again. Steps down at once, up only after the rate held for a while, so a rate near
// a threshold does not switch sizes (each size change starts with a key frame).
class QualityLadder {
 public:
  using Clock = std::chrono::steady_clock;

  struct Step {
    int maxFramerate = 60;
    int scalePercent = 100;
    friend bool operator==(const Step&, const Step&) = default;
  };

  // Bits per second per pixel of the full-size picture.
  Step update(int targetBps, int width, int height, Clock::time_point now);
  Step current() const { return current_; }

 private:
  static int levelFor(double bitsPerPixelSecond);
  int level_ = 0;
  Step current_;
  Clock::time_point upCandidateSince_{};
  bool upCandidate_ = false;
};

}  // namespace quorvex::webrtc::impl
