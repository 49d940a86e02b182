#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/host/capture/i420_pixels.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::Bgr;
using testing::pixelAt;
using testing::XvfbDisplay;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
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
    XSync(display_, False);
  }
  void movePointer(int x, int y) {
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
    X11ScreenCaptureService service(displayName);
    CaptureStreamConfig config;
    config.sourceRect = {0, 0, kWidth, kHeight};
    config.width = kWidth;
    config.height = kHeight;
    config.fps = 60;
    config.showsCursor = showsCursor;
    auto started = service.startStream(config, {[this](const CaptureFrame& frame) {
                                                  std::lock_guard lock(mutex_);
                                                  newest_ = frame;
                                                  ++count_;
                                                  arrived_.notify_all();
                                                },
                                                nullptr});
    if (started.ok()) stream_ = std::move(started.value());
  }
  ~RecordedStream() {
    if (stream_) stream_->stop();
  }

  bool started() const { return stream_ != nullptr; }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits until a frame satisfies `check`; false when none did within the time.
  bool waitForFrame(const std::function<bool(const CaptureFrame&)>& check, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return count_ > 0 && check(newest_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  CaptureFrame newest_;
  int count_ = 0;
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
  ASSERT_TRUE(stream.waitForFrame([](const CaptureFrame&) { return true; })) << "no first frame";

  // At 60 frames a second, polling would have sent about a dozen frames by now.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(stream.count(), 1) << "frames were sent for an unchanged screen";

  painter.fill(100, 100, 64, 64, 0x00FF00);
  ASSERT_TRUE(stream.waitForFrame([](const CaptureFrame& frame) { return pixelAt(frame, 132, 132).near(kGreen); }))
      << "the changed square never arrived";
  EXPECT_LE(stream.count(), 3) << "one small change sent a burst of frames";
  stream.waitForFrame([](const CaptureFrame& frame) {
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
  ASSERT_TRUE(stream.waitForFrame([](const CaptureFrame&) { return true; }));

  auto cursorNear = [](const CaptureFrame& frame, int cx, int cy) {
    for (int y = cy - 8; y < cy + 8; ++y) {
      for (int x = cx - 8; x < cx + 8; ++x) {
        if (!pixelAt(frame, x, y).near(kBlack, 24)) return true;
      }
    }
    return false;
  };
  painter.movePointer(400, 300);
  EXPECT_TRUE(stream.waitForFrame([&](const CaptureFrame& frame) {
    return cursorNear(frame, 400, 300) && !cursorNear(frame, 50, 50);
  })) << "the cursor did not move in the frames";
}

}  // namespace
}  // namespace quorvex::host
