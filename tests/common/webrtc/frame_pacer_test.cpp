#include "common/webrtc/impl/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/common/webrtc/i420_test_picture.hpp"
#include "tests/fixtures/wait.hpp"

namespace quorvex::webrtc::impl {
namespace {

using Changes = std::optional<std::vector<FrameRect>>;

// What the encoder is told changed, frame by frame.
struct PushedChanges {
  std::mutex mutex;
  std::vector<Changes> pushed;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return pushed.size();
  }
  Changes at(std::size_t i) {
    std::lock_guard lock(mutex);
    return pushed.at(i);
  }
};

TEST(FramePacerTest, AFrameThatWaitedForItsSlotCarriesTheChangesOfTheOneItReplaced) {
  PushedChanges seen;
  FramePacer pacer({[&](const VideoFrame& frame) {
                      std::lock_guard lock(seen.mutex);
                      seen.pushed.push_back(frame.changed);
                    },
                    [] {}, [] { return FramePacer::Clock::time_point{}; }},
                   2);  // one slot every ~440 ms: the next two frames wait
  testing::I420TestPicture picture(32, 32, 0);
  pacer.offer(picture.frame(std::nullopt));
  ASSERT_EQ(seen.count(), 1u) << "the first frame goes out at once";
  pacer.offer(picture.frame(std::vector<FrameRect>{{0, 0, 4, 4}}));
  pacer.offer(picture.frame(std::vector<FrameRect>{{8, 8, 4, 4}}));
  ASSERT_TRUE(quorvex::testing::eventually([&] { return seen.count() >= 2; }));
  EXPECT_EQ(seen.at(1), (std::vector<FrameRect>{{0, 0, 4, 4}, {8, 8, 4, 4}}));

  // Sent again for a key frame: the same picture, so nothing changed.
  pacer.repeatForKeyFrame();
  ASSERT_TRUE(quorvex::testing::eventually([&] { return seen.count() >= 3; }));
  EXPECT_EQ(seen.at(2), std::vector<FrameRect>{});
  pacer.stop();
}

}  // namespace
}  // namespace quorvex::webrtc::impl
