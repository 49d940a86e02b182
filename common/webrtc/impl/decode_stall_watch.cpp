#include "common/webrtc/impl/decode_stall_watch.hpp"

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;

// Longer than a decoder's own delay and a key frame's time on a slow link, short enough that a
// person sees a hiccup rather than a stopped picture.
constexpr auto kStallAfter = 250ms;
constexpr int kStallPictures = 3;
// The sender needs about this long to answer (its own limit on key frames, a slow link's time
// for the frame): asking again sooner only queues requests.
constexpr auto kRequestInterval = 700ms;

}  // namespace

bool DecodeStallWatch::pictureIn(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!firstInSinceOut_) firstInSinceOut_ = now;
  ++inSinceOut_;
  if (inSinceOut_ < kStallPictures || now - *firstInSinceOut_ < kStallAfter) return false;
  if (lastRequest_ && now - *lastRequest_ < kRequestInterval) return false;
  lastRequest_ = now;
  return true;
}

void DecodeStallWatch::pictureOut(Clock::time_point) {
  std::lock_guard lock(mutex_);
  firstInSinceOut_.reset();
  inSinceOut_ = 0;
}

}  // namespace quorvex::webrtc::impl
