#include "common/webrtc/impl/quality_ladder.hpp"

#include <algorithm>
#include <iterator>

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;

struct Level {
  double minBitsPerPixelSecond;  // at the full size
  QualityLadder::Step step;
};

// For 1920×1080: 60 fps from 4 Mbit/s, 30 fps from 1.5 Mbit/s, 15 fps from 0.7, three quarters
// of the size below that and half below 0.35.
constexpr Level kLevels[] = {
    {2.0, {60, 100}}, {0.75, {30, 100}}, {0.35, {15, 100}}, {0.17, {15, 75}}, {0.0, {10, 50}},
};
// Up a level only with this much headroom over its threshold, held this long.
constexpr double kUpHeadroom = 1.3;
constexpr auto kUpHold = 3s;

}  // namespace

int QualityLadder::levelFor(double bitsPerPixelSecond) {
  for (int level = 0; level < int(std::size(kLevels)); ++level) {
    if (bitsPerPixelSecond >= kLevels[level].minBitsPerPixelSecond) return level;
  }
  return int(std::size(kLevels)) - 1;
}

QualityLadder::Step QualityLadder::update(int targetBps, int width, int height, Clock::time_point now) {
  const double pixels = double(std::max(width, 1)) * double(std::max(height, 1));
  const double rate = double(targetBps) / pixels;
  const int wanted = levelFor(rate);
  if (wanted > level_) {
    level_ = wanted;  // worse: at once
    upCandidate_ = false;
  } else if (wanted < level_ && rate >= kLevels[level_ - 1].minBitsPerPixelSecond * kUpHeadroom) {
    if (!upCandidate_) {
      upCandidate_ = true;
      upCandidateSince_ = now;
    } else if (now - upCandidateSince_ >= kUpHold) {
      --level_;  // one level at a time
      upCandidate_ = false;
    }
  } else {
    upCandidate_ = false;
  }
  current_ = kLevels[level_].step;
  return current_;
}

}  // namespace quorvex::webrtc::impl
