/*
 * Checks that X11 capture sends frames when something changes and that each frame says where it
 * changed. ScreenPainter alters the screen or moves the pointer from its own connection, and
 * RecordedStream receives the frames in a callback and wakes the waiting test. The tests cover a
 * still screen, a moved pointer, and a run of paints whose frames are compared pixel by pixel with
 * the areas they name. A stream is opened after the screen has been painted black, so its first
 * frame has a known background.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/host/capture/i420_pixels.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::Bgr;
using testing::pixelAt;
using testing::XvfbDisplay;
using webrtc::FrameRect;
using webrtc::VideoFrame;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Blue comes first in Bgr, while the painter takes 0xRRGGBB; green looks the same in both.
const Bgr kBlack{0, 0, 0}, kGreen{0, 255, 0};

// Draws on the screen from a client of its own, as another program would.
class ScreenPainter {
 public:
  explicit ScreenPainter(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~ScreenPainter() { XCloseDisplay(display_); }
  void fill(int x, int y, int width, int height, unsigned long rgb) {
    GC gc = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, DefaultRootWindow(display_), gc, x, y, unsigned(width), unsigned(height));
    XFreeGC(display_, gc);
    // Returns once the server has processed the drawing, so a test that starts to wait afterwards
    // knows the change has been made.
    XSync(display_, False);
  }
  void movePointer(int x, int y) {
    // A screen number of -1 means the screen the pointer is on, and a delay of 0 sends the motion
    // at once.
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// A stream of the whole screen that keeps its newest frame and counts them all.
class RecordedStream {
 public:
  RecordedStream(const std::string& displayName, bool showsCursor) {
    // The service is local to the constructor, while the stream it starts lives on in stream_
    // after the service is gone.
    X11ScreenCaptureService service(displayName);
    CaptureStreamConfig config;
    config.sourceRect = {0, 0, kWidth, kHeight};
    config.width = kWidth;
    config.height = kHeight;
    config.fps = 60;
    config.showsCursor = showsCursor;
    // Frames may arrive before stream_ is assigned, so the callback leaves stream_ alone and uses
    // just the members guarded by mutex_.
    auto started = service.startStream(config, {[this](const VideoFrame& frame) {
                                                  std::lock_guard lock(mutex_);
                                                  newest_ = frame;
                                                  ++count_;
                                                  if (keepsAll_) kept_.push_back(keep(frame));
                                                  arrived_.notify_all();
                                                },
                                                nullptr, nullptr});
    if (started.ok()) stream_ = std::move(started.value());
  }
  ~RecordedStream() {
    // The callback uses this object, so the stream is stopped before the members are destroyed. If
    // the start failed, stream_ is null and there is nothing to stop.
    if (stream_) stream_->stop();
  }

  // A frame's luma and what it said changed, copied as it arrived.
  struct Kept {
    std::vector<std::uint8_t> luma;
    std::optional<std::vector<FrameRect>> changed;
  };
  // Affects frames that arrive from now on. The first entry is therefore not the stream's first
  // frame when a test has already waited for that one.
  void keepAll() {
    std::lock_guard lock(mutex_);
    keepsAll_ = true;
  }
  std::vector<Kept> kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

  bool started() const { return stream_ != nullptr; }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits until a frame satisfies `check`; false when none did within the time.
  bool waitForFrame(const std::function<bool(const VideoFrame&)>& check, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    // The check runs with mutex_ held, so it must not call count, kept or keepAll, which lock the
    // same mutex. It looks at the newest frame straight away and again after each arrival, so a
    // frame that is already there can satisfy it.
    return arrived_.wait_for(lock, timeout, [&] { return count_ > 0 && check(newest_); });
  }

 private:
  static Kept keep(const VideoFrame& frame) {
    Kept kept{{}, frame.changed};
    for (int y = 0; y < frame.height; ++y) {
      // A row in the frame may be longer than the picture is wide, so rows are found by their
      // stride and copied at the picture's width. The copy is packed, and pixel x, y sits at y *
      // width + x.
      const std::uint8_t* row = frame.pixels.get() + frame.offsets[0] + std::size_t(y) * frame.strides[0];
      kept.luma.insert(kept.luma.end(), row, row + frame.width);
    }
    return kept;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  VideoFrame newest_;
  int count_ = 0;
  bool keepsAll_ = false;
  std::vector<Kept> kept_;
  // Declared last and so destroyed first, while the mutex and the frames its callback uses still
  // exist.
  std::unique_ptr<CaptureStream> stream_;
};

class X11DamageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.started()) << xvfb.failure(); }
  XvfbDisplay xvfb{{kWidth, kHeight, 24}};
};

TEST_F(X11DamageCaptureTest, AnUnchangedScreenSendsNothingAndAChangeSendsItsPicture) {
  ScreenPainter painter(xvfb.name());
  painter.fill(0, 0, kWidth, kHeight, 0x000000);
  RecordedStream stream(xvfb.name(), false);
  ASSERT_TRUE(stream.started());
  ASSERT_TRUE(stream.waitForFrame([](const VideoFrame&) { return true; })) << "no first frame";

  // At 60 frames a second, polling would have sent about a dozen frames by now.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(stream.count(), 1) << "frames were sent for an unchanged screen";

  painter.fill(100, 100, 64, 64, 0x00FF00);
  // The square covers 100 to 163 in both directions, and 132 is its middle, away from edges where
  // chroma could blend.
  ASSERT_TRUE(stream.waitForFrame([](const VideoFrame& frame) { return pixelAt(frame, 132, 132).near(kGreen); }))
      << "the changed square never arrived";
  // Counts the first frame too, which leaves at most two for the square.
  EXPECT_LE(stream.count(), 3) << "one small change sent a burst of frames";
  // Used to look at the newest frame under the lock, not to wait: the check returns true at once.
  // 100,100 is the square's first pixel and 99,99 lies just outside it, so a picture shifted by
  // one pixel would be noticed.
  stream.waitForFrame([](const VideoFrame& frame) {
    EXPECT_TRUE(pixelAt(frame, 300, 300).near(kBlack)) << pixelAt(frame, 300, 300);
    EXPECT_TRUE(pixelAt(frame, 100, 100).near(kGreen)) << pixelAt(frame, 100, 100);
    EXPECT_TRUE(pixelAt(frame, 99, 99).near(kBlack)) << pixelAt(frame, 99, 99);
    return true;
  });
}

TEST_F(X11DamageCaptureTest, APointerMoveSendsAFrameWithTheCursorInItsNewPlace) {
  ScreenPainter painter(xvfb.name());
  painter.fill(0, 0, kWidth, kHeight, 0x000000);
  painter.movePointer(50, 50);
  RecordedStream stream(xvfb.name(), true);
  ASSERT_TRUE(stream.started());
  ASSERT_TRUE(stream.waitForFrame([](const VideoFrame&) { return true; }));

  auto cursorNear = [](const VideoFrame& frame, int cx, int cy) {
    for (int y = cy - 8; y < cy + 8; ++y) {
      for (int x = cx - 8; x < cx + 8; ++x) {
        // The tolerance of 24 keeps small conversion errors on black from passing for a cursor.
        if (!pixelAt(frame, x, y).near(kBlack, 24)) return true;
      }
    }
    return false;
  };
  painter.movePointer(400, 300);
  // Both conditions must hold for the same frame: the cursor is at the new place and the old place
  // has been painted over.
  EXPECT_TRUE(stream.waitForFrame([&](const VideoFrame& frame) {
    return cursorNear(frame, 400, 300) && !cursorNear(frame, 50, 50);
  })) << "the cursor did not move in the frames";
}

// The encoder skips what a frame does not name as changed, so a change left out would stay
// on the viewer's screen for good: every pixel that differs between two frames in a row must
// lie inside what the second one names, whatever draws and wherever the pointer goes.
TEST_F(X11DamageCaptureTest, EveryFrameNamesWhereItDiffersFromTheOneBefore) {
  ScreenPainter painter(xvfb.name());
  painter.fill(0, 0, kWidth, kHeight, 0x000000);
  painter.movePointer(20, 20);
  RecordedStream stream(xvfb.name(), true);
  ASSERT_TRUE(stream.started());
  ASSERT_TRUE(stream.waitForFrame([](const VideoFrame&) { return true; }));
  // Turned on after the first frame, so the history holds the changes made below.
  stream.keepAll();
  // The shapes cover different edges: a thin column at odd coordinates, a block that ends exactly
  // at 640 and 480, a black patch inside the earlier green square, and a line one pixel high.
  const struct {
    int x, y, width, height;
    unsigned long rgb;
  } paints[] = {{100, 100, 64, 64, 0x00FF00}, {5, 7, 3, 200, 0xFF0000},   {600, 400, 40, 80, 0x0000FF},
                {0, 0, kWidth, 2, 0xFFFFFF},  {120, 110, 10, 10, 0x000000}, {300, 200, 150, 1, 0x808080}};
  int step = 0;
  for (const auto& paint : paints) {
    painter.fill(paint.x, paint.y, paint.width, paint.height, paint.rgb);
    // The pointer moves with each paint, from 30,40 to 480,340, so areas changed by the cursor and
    // by drawing have to be reported together.
    painter.movePointer(30 + step * 90, 40 + step * 60);
    ++step;
    // A paint and a pointer move may share a frame or arrive in two, so the step number is a lower
    // bound and not an exact count.
    const int expected = step;
    // Each step reaches some frame before the next one starts.
    ASSERT_TRUE(quorvex::testing::eventually([&] { return int(stream.kept().size()) >= expected; }));
  }
  // The last paint marks the end of the run: once its colour is seen, the history includes it.
  // 0x00FFFF is {255, 255, 0} in Bgr order.
  painter.fill(400, 50, 20, 20, 0x00FFFF);
  ASSERT_TRUE(stream.waitForFrame([](const VideoFrame& frame) { return pixelAt(frame, 410, 60).near({255, 255, 0}); }));

  const auto frames = stream.kept();
  ASSERT_GE(frames.size(), 2u);
  // Starts at 1 because the frame before the first kept one was not recorded, so there is nothing
  // to compare it with.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // An empty optional means the frame does not say what changed, which is different from an
    // empty list that says nothing did.
    ASSERT_TRUE(frames[i].changed) << "frame " << i << " does not say what changed";
    const auto& rects = *frames[i].changed;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = std::size_t(y) * kWidth + x;
        // An unchanged pixel may still lie inside a named area. Naming too much is allowed; naming
        // too little is not.
        if (frames[i].luma[at] == frames[i - 1].luma[at]) continue;
        const bool named = std::any_of(rects.begin(), rects.end(), [&](const FrameRect& r) {
          // The right and bottom edges are exclusive: a rectangle at x = 100 that is 64 wide
          // covers 100 to 163.
          return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
        });
        ASSERT_TRUE(named) << "frame " << i << " changed at " << x << "," << y << " without saying so";
      }
    }
  }
}

}  // namespace
}  // namespace quorvex::host
