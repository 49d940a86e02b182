#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/capture/frame_difference.hpp"

namespace quorvex::host {
namespace {

constexpr int kWidth = 100;  // not a whole number of tiles
constexpr int kHeight = 70;
constexpr int kStride = kWidth * 4 + 16;  // rows with padding, as compositors hand them out

struct Picture {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(kStride) * kHeight, 0x40);
  void set(int x, int y, int channel, std::uint8_t value) { bytes[std::size_t(y) * kStride + x * 4 + channel] = value; }
};

TEST(FrameDifferenceTest, NamesTheTilesWhereTheColoursChanged) {
  constexpr int T = FrameDifference::kTileSize;
  const struct {
    const char* what;
    std::vector<std::array<int, 3>> changes;  // x, y, channel
    std::vector<webrtc::FrameRect> expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"the unused fourth byte only", {{5, 5, 3}, {99, 69, 3}}, {}},
      {"one pixel", {{40, 10, 1}}, {{T, 0, T, T}}},
      {"the last, partial tile", {{99, 69, 0}}, {{3 * T, 2 * T, kWidth - 3 * T, kHeight - 2 * T}}},
      {"two neighbouring tiles of a band", {{31, 3, 2}, {32, 30, 2}}, {{0, 0, 2 * T, T}}},
      {"two bands", {{0, 0, 0}, {0, 40, 0}}, {{0, 0, T, T}, {0, T, T, T}}},
  };
  for (const auto& c : cases) {
    Picture before, after;
    for (const auto& [x, y, channel] : c.changes) after.set(x, y, channel, 0x99);
    const DirtyRegion changed =
        FrameDifference::between(before.bytes.data(), kStride, after.bytes.data(), kStride, kWidth, kHeight);
    EXPECT_EQ(changed.rects(), c.expected) << c.what;
    // Padding beyond the row never counts.
    Picture padded = before;
    padded.bytes[std::size_t(kWidth) * 4 + 3] = 0x11;
    EXPECT_TRUE(FrameDifference::between(before.bytes.data(), kStride, padded.bytes.data(), kStride, kWidth, kHeight).empty());
  }
}

}  // namespace
}  // namespace quorvex::host
