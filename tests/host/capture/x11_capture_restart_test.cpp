/*
 * Runs the capture engine against a private X server and resizes that server's screen while
 * capture is running. The engine reports geometry through a callback and delivers frames to a
 * recording sink, and both are filled from outside the test's own flow, so the tests read them
 * under a lock and poll until the newest entry matches. A resize counts as handled once the
 * geometry and the frames have both reached the new size. The engine must be stopped and idle
 * before the fixture's members go away.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/capture/platform/x11_screen_capture_permission.hpp"
#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "host/capture/screen_capture_engine.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/host/capture/fake_screen_capture_service.hpp"

namespace quorvex::host {
namespace {

using testing::eventually;
using testing::RecordingFrameSink;
using testing::XvfbDisplay;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Resizes the server's screen as a display settings tool would. Xvfb's only output keeps its
// one mode, so its CRTC is switched off first; the screen then has no monitors and is captured
// whole.
void resizeScreen(const std::string& displayName, int width, int height) {
  Display* display = XOpenDisplay(displayName.c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  if (XRRScreenResources* resources = XRRGetScreenResources(display, root)) {
    for (int i = 0; i < resources->ncrtc; ++i) {
      // No mode and no outputs switches the CRTC off. RandR refuses a screen size that an active
      // CRTC would not fit in.
      XRRSetCrtcConfig(display, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    }
    XRRFreeScreenResources(resources);
  }
  // The last two arguments are the size in millimetres, which must not be zero: 1280 pixels give
  // 320 mm.
  XRRSetScreenSize(display, root, width, height, width / 4, height / 4);
  // Waits until the server has handled the requests, so the new size is in force when the function
  // returns.
  XSync(display, False);
  XCloseDisplay(display);
}

class X11CaptureRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.started()) << xvfb.failure();
    engine = ScreenCaptureEngine::create(sink, std::make_unique<X11ScreenCaptureService>(xvfb.name()),
                                         std::make_shared<X11ScreenCapturePermission>());
    engine->setOnGeometryChanged([this](const HostDisplayGeometry& geometry) {
      std::lock_guard guard(lock);
      geometries.push_back(geometry);
    });
  }

  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when no engine was made.
    if (!engine) return;
    engine->stop();
    engine->waitUntilIdle();
  }

  // Looks at the last report only, and wants the capture size and the display bounds to agree.
  bool toldSize(int width, int height) {
    std::lock_guard guard(lock);
    return !geometries.empty() && geometries.back().captureWidth == width && geometries.back().captureHeight == height &&
           geometries.back().bounds.width == width && geometries.back().bounds.height == height;
  }

  bool framesAt(int width, int height) {
    std::lock_guard guard(sink->lock);
    return !sink->frames.empty() && sink->frames.back().width == width && sink->frames.back().height == height;
  }

  XvfbDisplay xvfb{{kWidth, kHeight, 24}};
  std::shared_ptr<RecordingFrameSink> sink = std::make_shared<RecordingFrameSink>();
  // Destroyed after `lock` and `geometries`, which its callback uses, because members go in
  // reverse order. TearDown therefore has to stop it first.
  std::shared_ptr<ScreenCaptureEngine> engine;
  std::mutex lock;
  std::vector<HostDisplayGeometry> geometries;
};

TEST_F(X11CaptureRestartTest, ANewScreenSizeRebuildsTheCaptureAndTellsTheNewGeometry) {
  engine->start(60, 2560, false, std::nullopt);
  engine->setUnlocked(true);
  ASSERT_TRUE(eventually([&] { return framesAt(kWidth, kHeight); }));
  ASSERT_TRUE(toldSize(kWidth, kHeight));

  struct Step {
    int width, height;
  };
  // Smaller (the old rectangle can no longer be read), then larger again.
  for (const Step step : {Step{1024, 768}, Step{kWidth, kHeight}}) {
    resizeScreen(xvfb.name(), step.width, step.height);
    EXPECT_TRUE(eventually([&] { return toldSize(step.width, step.height); })) << step.width << "×" << step.height;
    EXPECT_TRUE(eventually([&] { return framesAt(step.width, step.height); })) << step.width << "×" << step.height;
  }
  EXPECT_TRUE(engine->isActive());
  std::lock_guard guard(sink->lock);
  // The last step returned to the starting size, so the newest format must match it, still at 60
  // frames a second.
  EXPECT_EQ(sink->formats.back(), (RecordingFrameSink::Format{kWidth, kHeight, 60}));
}

}  // namespace
}  // namespace quorvex::host
