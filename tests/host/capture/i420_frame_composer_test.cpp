#include "host/capture/i420_frame_composer.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/host/capture/i420_pixels.hpp"

namespace quorvex::webrtc {

void PrintTo(const FrameRect& rect, std::ostream* out) {
  *out << "{" << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height << "}";
}

}  // namespace quorvex::webrtc

namespace quorvex::host {
namespace {

using testing::Bgr;
using testing::pixelAt;
using webrtc::FrameRect;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
// Channels are in blue, green, red order, so {0, 0, 255} is red.
const Bgr kGrey{128, 128, 128}, kRed{0, 0, 255}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// A BGRx screen the tests paint on, standing in for the capture's mirror.
struct Mirror {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight * 4, 128);
  void paint(const FrameRect& rect, const Bgr& colour) {
    for (int y = rect.y; y < rect.bottom(); ++y) {
      for (int x = rect.x; x < rect.right(); ++x) {
        std::uint8_t* p = pixels.data() + (y * kWidth + x) * 4;
        p[0] = std::uint8_t(colour.blue), p[1] = std::uint8_t(colour.green), p[2] = std::uint8_t(colour.red);
      }
    }
  }
  const std::uint8_t* data() const { return pixels.data(); }
};

DirtyRegion regionOf(const FrameRect& rect) {
  DirtyRegion region;
  region.add(rect);
  return region;
}

std::vector<FrameRect> changedIn(const webrtc::VideoFrame& frame) {
  return frame.changed ? *frame.changed : std::vector<FrameRect>{{-1, -1, -1, -1}};
}

TEST(I420FrameComposerTest, ConvertsOnlyWhatChangedAndCatchesUpPicturesThatWereHeld) {
  I420FrameComposer composer(kWidth, kHeight, 2);
  Mirror mirror;
  auto first = composer.compose(mirror.data(), kWidth * 4, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(composer.lastConvertedArea(), kWidth * kHeight) << "a new picture starts from the whole screen";
  EXPECT_EQ(first->format, webrtc::VideoFrame::Format::i420);
  EXPECT_TRUE(pixelAt(*first, 10, 10).near(kGrey)) << pixelAt(*first, 10, 10);
  EXPECT_EQ(changedIn(*first), (std::vector<FrameRect>{FrameRect{0, 0, kWidth, kHeight}}));

  const FrameRect red{4, 4, 8, 8};
  mirror.paint(red, kRed);
  composer.markChanged(regionOf(red));
  auto second = composer.compose(mirror.data(), kWidth * 4, std::nullopt);  // the other picture, also new
  ASSERT_TRUE(second);
  EXPECT_TRUE(pixelAt(*second, 6, 6).near(kRed)) << pixelAt(*second, 6, 6);
  EXPECT_EQ(changedIn(*second), std::vector<FrameRect>{red}) << "against the frame before it, whatever picture";
  EXPECT_FALSE(composer.compose(mirror.data(), kWidth * 4, std::nullopt)) << "both pictures are held downstream";
  EXPECT_TRUE(pixelAt(*first, 6, 6).near(kGrey)) << "a held picture was written to";

  first.reset();  // the sink lets the first picture go: it missed the red change
  const FrameRect blue{40, 10, 6, 6};
  mirror.paint(blue, kBlue);
  composer.markChanged(regionOf(blue));
  auto third = composer.compose(mirror.data(), kWidth * 4, std::nullopt);
  ASSERT_TRUE(third);
  EXPECT_TRUE(pixelAt(*third, 6, 6).near(kRed)) << "the change made while the picture was held is missing";
  EXPECT_TRUE(pixelAt(*third, 42, 12).near(kBlue)) << pixelAt(*third, 42, 12);
  EXPECT_TRUE(pixelAt(*third, 30, 25).near(kGrey));
  EXPECT_EQ(composer.lastConvertedArea(), red.area() + blue.area()) << "only the two changed squares are converted";
  EXPECT_EQ(changedIn(*third), std::vector<FrameRect>{blue}) << "the catch-up is no change against the last frame";

  const FrameRect white{20, 20, 4, 4};
  mirror.paint(white, kWhite);
  composer.markChanged(regionOf(white));
  EXPECT_FALSE(composer.compose(mirror.data(), kWidth * 4, std::nullopt)) << "both pictures are held downstream";
  second.reset();
  auto fourth = composer.compose(mirror.data(), kWidth * 4, std::nullopt);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(changedIn(*fourth), std::vector<FrameRect>{white}) << "a change that waited for a picture was lost";
}

TEST(I420FrameComposerTest, TheCursorFollowsItsMovesWithoutTrails) {
  I420FrameComposer composer(kWidth, kHeight, 1);
  Mirror mirror;
  CursorImage cursor;
  cursor.rect = {10, 10, 4, 4};
  cursor.argb.assign(16, 0xFFFFFFFF);  // opaque white
  {
    auto frame = composer.compose(mirror.data(), kWidth * 4, cursor);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(pixelAt(*frame, 11, 11).near(kWhite)) << pixelAt(*frame, 11, 11);
  }
  cursor.rect = {30, 20, 4, 4};
  auto moved = composer.compose(mirror.data(), kWidth * 4, cursor);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(pixelAt(*moved, 31, 21).near(kWhite)) << pixelAt(*moved, 31, 21);
  EXPECT_TRUE(pixelAt(*moved, 11, 11).near(kGrey)) << "the cursor left a trail: " << pixelAt(*moved, 11, 11);
  EXPECT_LE(composer.lastConvertedArea(), 2 * 4 * 4 * 2) << "a cursor move converts only around the cursor";
  EXPECT_EQ(changedIn(*moved), (std::vector<FrameRect>{{10, 10, 4, 4}, {30, 20, 4, 4}})) << "where it was and is";
}

TEST(DirtyRegionTest, KeepsFewRectanglesAndAlignsToChromaPairs) {
  DirtyRegion region;
  region.add({0, 0, 10, 10});
  region.add({2, 2, 3, 3});  // inside the first
  EXPECT_EQ(region.rects().size(), 1u);
  region.add({0, 0, 20, 20});  // covers the first
  EXPECT_EQ(region.rects(), (std::vector<FrameRect>{{0, 0, 20, 20}}));
  for (int i = 0; i < int(DirtyRegion::kMaxRects); ++i) region.add({100 + i * 10, 5, 2, 2});
  EXPECT_EQ(region.rects().size(), 1u) << "many small rectangles merge into their bounding box";
  EXPECT_EQ(region.rects().front(), (FrameRect{0, 0, 252, 20}));

  const FrameRect bounds{0, 0, 65, 33};
  EXPECT_EQ((FrameRect{3, 5, 4, 4}.alignedToEven(bounds)), (FrameRect{2, 4, 6, 6}));
  EXPECT_EQ((FrameRect{63, 31, 2, 2}.alignedToEven(bounds)), (FrameRect{62, 30, 3, 3})) << "kept inside an odd-sized screen";
}

}  // namespace
}  // namespace quorvex::host
