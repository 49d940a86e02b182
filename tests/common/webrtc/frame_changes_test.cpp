/*
 * Checks the bookkeeping of changed areas: rectangles turned into macroblock flags, lists of
 * rectangles added up over several frames, and rectangles carried through scaling. In these lists
 * nullopt means that the changes are unknown, while an empty list means that nothing changed. The
 * scaling test does not compare against fixed rectangles; it fits a picture before and after a
 * change and looks for altered pixels outside the reported area.
 */
#include "common/webrtc/impl/frame_changes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/webrtc/impl/picture_fitter.hpp"
#include "tests/common/webrtc/i420_test_picture.hpp"

namespace quorvex::webrtc {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// FrameRect and not in the unnamed one below.
void PrintTo(const FrameRect& rect, std::ostream* out) {
  *out << "{" << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height << "}";
}

namespace impl {
namespace {

struct MacroblockCase {
  std::string name;
  int width;
  int height;
  std::vector<FrameRect> changed;
  std::set<int> changedMacroblocks;  // raster indices
};

TEST(UnchangedMacroblocksTest, MarksEveryMacroblockAChangeTouchesAndNoOther) {
  // A 64x32 picture has 4 by 2 macroblocks, numbered 0 to 3 and 4 to 7. The 2x2 change at 15,15
  // covers pixels 15 and 16 both ways and so touches 0, 1, 4 and 5. A 40x20 picture rounds up to 3
  // by 2, and a change at 36,18 falls in column 2 of row 1, index 5.
  const MacroblockCase cases[] = {
      {"nothing changed", 64, 32, {}, {}},
      {"inside one macroblock", 64, 32, {{5, 5, 2, 2}}, {0}},
      {"across a corner", 64, 32, {{15, 15, 2, 2}}, {0, 1, 4, 5}},
      {"exactly one macroblock", 64, 32, {{16, 0, 16, 16}}, {1}},
      {"partly outside the picture", 64, 32, {{-10, -10, 20, 20}}, {0}},
      {"wholly outside", 64, 32, {{70, 0, 10, 10}, {0, -20, 10, 10}}, {}},
      {"an empty rectangle", 64, 32, {{20, 20, 0, 5}}, {}},
      {"the partial last row and column", 40, 20, {{36, 18, 4, 2}}, {5}},
      {"two rectangles", 64, 32, {{0, 0, 1, 1}, {63, 31, 1, 1}}, {0, 7}},
  };
  for (const auto& c : cases) {
    const auto unchanged = unchangedMacroblocks(c.width, c.height, c.changed);
    ASSERT_EQ(unchanged.size(), std::size_t((c.width + 15) / 16 * ((c.height + 15) / 16))) << c.name;
    std::set<int> changed;
    for (std::size_t i = 0; i < unchanged.size(); ++i) {
      // Zero marks a changed macroblock, any other value one that may be skipped.
      if (unchanged[i] == 0) changed.insert(int(i));
    }
    EXPECT_EQ(changed, c.changedMacroblocks) << c.name;
  }
}

TEST(AccumulateChangesTest, KeepsEveryChangeAndForgetsNothingWhenUnknown) {
  // The second rectangle of b is empty and must not appear in the result.
  const std::vector<FrameRect> a{{0, 0, 4, 4}}, b{{10, 10, 2, 2}, {5, 5, 0, 0}};
  EXPECT_EQ(accumulateChanges(a, b), (std::vector<FrameRect>{{0, 0, 4, 4}, {10, 10, 2, 2}}));
  EXPECT_EQ(accumulateChanges(std::nullopt, b), std::nullopt) << "unknown stays unknown";
  EXPECT_EQ(accumulateChanges(a, std::nullopt), std::nullopt);
  EXPECT_EQ(accumulateChanges(std::vector<FrameRect>{}, std::vector<FrameRect>{}), std::vector<FrameRect>{});

  std::vector<FrameRect> many;
  // The last of the 40 starts at 390,39 and is 2x2, so the bounding box reaches 392 by 41.
  for (int i = 0; i < 40; ++i) many.push_back({i * 10, i, 2, 2});
  EXPECT_EQ(accumulateChanges(many, std::vector<FrameRect>{}), (std::vector<FrameRect>{{0, 0, 392, 41}}))
      << "past the limit the rectangles merge into their bounding box";
}

// Every output pixel that differs after a change lies inside what the fitter reports, at
// scales down and up, with borders.
TEST(PictureFitterTest, ScaledChangesCoverEveryPixelTheyAlter) {
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight;
    FrameRect change;
  };
  const Case cases[] = {
      {320, 200, 160, 120, {100, 50, 10, 10}},  // halved, with borders above and below
      {330, 200, 100, 100, {0, 0, 6, 6}},       // a third, at the corner
      {64, 48, 160, 160, {30, 20, 2, 2}},       // enlarged 2.5 times
      {64, 48, 160, 160, {62, 46, 2, 2}},       // enlarged, at the far corner
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + " to " +
                             std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight);
    PictureFitter fitter;
    testing::I420TestPicture picture(c.fromWidth, c.fromHeight, 100);
    for (int y = 0; y < c.fromHeight; ++y) {  // a gradient, so the filters have something to mix
      // The mask keeps the gradient at 127 or below, so painting 250 alters every source pixel of
      // the change.
      for (int x = 0; x < c.fromWidth; ++x) picture.data[std::size_t(y) * c.fromWidth + x] = std::uint8_t((x * 3 + y) & 0x7F);
    }
    const auto beforeFrame = picture.frame(std::nullopt);
    const auto before = fitter.fit(beforeFrame, c.toWidth, c.toHeight);
    // Copied out before the second fit, so the comparison does not depend on the fitter keeping
    // its first output.
    const std::vector<std::uint8_t> beforeLuma(before.picture.planes[0], before.picture.planes[0] + c.toWidth * c.toHeight);
    EXPECT_FALSE(before.changed) << name << ": a first fit changes everything";

    picture.paint(c.change, 250);
    const auto afterFrame = picture.frame(std::vector<FrameRect>{c.change});
    const auto after = fitter.fit(afterFrame, c.toWidth, c.toHeight);
    ASSERT_TRUE(after.changed) << name;
    int altered = 0;
    for (int y = 0; y < c.toHeight; ++y) {
      for (int x = 0; x < c.toWidth; ++x) {
        if (after.picture.planes[0][y * c.toWidth + x] == beforeLuma[std::size_t(y) * c.toWidth + x]) continue;
        ++altered;
        bool covered = false;
        // Right and bottom edges are exclusive: a rectangle at 10 of width 5 covers 10 to 14.
        for (const FrameRect& r : *after.changed) {
          covered = covered || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
        }
        ASSERT_TRUE(covered) << name << ": pixel " << x << "," << y << " changed outside the reported area";
      }
    }
    // Without an altered pixel the loop above would pass while proving nothing.
    EXPECT_GT(altered, 0) << name;
  }
}

}  // namespace
}  // namespace impl
}  // namespace quorvex::webrtc
