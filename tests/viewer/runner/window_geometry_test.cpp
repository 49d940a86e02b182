/*
 * Checks the window's first frame against hand-computed rectangles for several available screen
 * areas.
 */
#include "viewer/runner/window_geometry.hpp"

#include <gtest/gtest.h>

namespace quorvex::viewer {
namespace {

TEST(WindowGeometry, EightyEightPercentCappedAndCentred) {
  const struct {
    QRectF available;
    QRectF expected;
  } cases[] = {
      {{0, 0, 1440, 875}, {86.4, 52.5, 1267.2, 770}},
      {{0, 0, 2560, 1415}, {620, 287.5, 1320, 840}},
      {{0, 25, 1440, 875}, {86.4, 77.5, 1267.2, 770}},  // below a top panel
      {{1920, 0, 1280, 800}, {1996.8, 48, 1126.4, 704}},  // a second screen to the right
  };
  for (const auto& c : cases) {
    const QRectF frame = initialWindowFrame(c.available);
    EXPECT_NEAR(frame.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(frame.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(frame.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(frame.height(), c.expected.height(), 1e-9);
  }
}

}  // namespace
}  // namespace quorvex::viewer
