#include "common/webrtc/impl/decode_stall_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;
using Clock = DecodeStallWatch::Clock;

// Pictures go in every 16 ms; `outEvery` of them come out (0: none). The times at which a key
// frame is asked for, in ms from the start.
std::vector<int> requestsOver(std::chrono::milliseconds span, int outEvery) {
  DecodeStallWatch watch;
  const Clock::time_point start{};
  std::vector<int> requests;
  int picture = 0;
  for (auto at = 0ms; at < span; at += 16ms, ++picture) {
    if (watch.pictureIn(start + at)) requests.push_back(int(at.count()));
    if (outEvery > 0 && picture % outEvery == 0) watch.pictureOut(start + at + 5ms);
  }
  return requests;
}

TEST(DecodeStallWatchTest, AsksForAKeyFrameOnlyWhenPicturesGoInAndNoneComeOut) {
  struct Case {
    std::string stream;
    std::chrono::milliseconds span;
    int outEvery;
    std::vector<int> requests;
  };
  const std::vector<Case> cases{
      {"every picture decoded", 3s, 1, {}},
      {"a decoder that holds a few pictures", 3s, 4, {}},
      {"a short hiccup", 200ms, 0, {}},
      // Stalled: once a quarter second has gone by, then again only after the sender had time.
      {"every picture dropped", 1'800ms, 0, {256, 960, 1664}},
  };
  for (const Case& c : cases) EXPECT_EQ(requestsOver(c.span, c.outEvery), c.requests) << c.stream;
}

TEST(DecodeStallWatchTest, APictureOutStartsTheWatchAgain) {
  DecodeStallWatch watch;
  const Clock::time_point start{};
  for (auto at = 0ms; at < 240ms; at += 16ms) EXPECT_FALSE(watch.pictureIn(start + at));
  watch.pictureOut(start + 240ms);
  for (auto at = 250ms; at < 490ms; at += 16ms) EXPECT_FALSE(watch.pictureIn(start + at)) << at.count();
  EXPECT_TRUE(watch.pictureIn(start + 510ms)) << "the stall after the picture went unnoticed";
}

}  // namespace
}  // namespace quorvex::webrtc::impl
