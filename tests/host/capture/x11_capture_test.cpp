/*
 * Captures from an Xvfb server through the real X11 classes and checks the monitor list, the
 * pixels, the cursor and the display presets. The pixel tests paint a window in two known colours,
 * run the engine until a frame reaches a recording sink, and compare single points of that frame.
 * The preset test asks for a mode that Xvfb cannot provide and then looks at the server over a
 * connection of its own to see that nothing was left changed.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "host/capture/platform/x11_screen_capture_permission.hpp"
#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "host/capture/platform/xrandr_virtual_display_service.hpp"
#include "host/capture/screen_capture_engine.hpp"
#include "host/capture/virtual_display_manager.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/host/capture/fake_screen_capture_service.hpp"
#include "tests/host/capture/i420_pixels.hpp"

namespace quorvex::host {
namespace {

using testing::Bgr;
using testing::pixelAt;
using testing::RecordingFrameSink;
using testing::XvfbDisplay;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A window over the whole screen: left half red, right half blue.
class ColouredWindow {
 public:
  explicit ColouredWindow(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x000000;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    // Expose events have to be selected before the window is mapped, or the wait below could miss
    // the first one. Drawing starts after that event because what is drawn into a window that is
    // not yet visible can be lost.
    XSelectInput(display_, window_, ExposureMask);
    XMapRaised(display_, window_);
    XEvent event;
    XWindowEvent(display_, window_, ExposureMask, &event);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, 0xFF0000);
    XFillRectangle(display_, window_, gc, 0, 0, kWidth / 2, kHeight);
    XSetForeground(display_, gc, 0x0000FF);
    XFillRectangle(display_, window_, gc, kWidth / 2, 0, kWidth / 2, kHeight);
    XFreeGC(display_, gc);
    // Puts the pointer at a known place inside the red half, where the cursor test looks for it.
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, 200, 300);
    // The capture uses another connection, so the server must have carried out all the drawing
    // before the constructor returns.
    XSync(display_, False);
  }
  // Closing the connection also destroys the window, so the object has to stay alive until the
  // frame has been captured.
  ~ColouredWindow() { XCloseDisplay(display_); }

 private:
  Display* display_;
  Window window_;
};

class X11CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.started()) << xvfb.failure(); }

  // Starts an engine, waits for a frame and returns the newest one. If none arrived it records a
  // failure and returns an empty frame, whose pixels pointer the callers check before reading.
  webrtc::VideoFrame captureOneFrame(bool showsCursor) {
    auto sink = std::make_shared<RecordingFrameSink>();
    auto engine = ScreenCaptureEngine::create(sink, std::make_unique<X11ScreenCaptureService>(xvfb.name()),
                                              std::make_shared<X11ScreenCapturePermission>());
    std::vector<std::string> logs;
    engine->setOnLog([&](const std::string& text) { logs.push_back(text); });
    engine->start(60, 2560, showsCursor, std::nullopt);
    engine->setUnlocked(true);
    engine->waitUntilIdle();
    // An unchanged screen gives one frame, and no more.
    quorvex::testing::eventually([&] { return sink->frameCount() >= 1; });
    engine->stop();
    engine->waitUntilIdle();
    // logs has no lock of its own, so it is read after the engine has stopped and become idle.
    EXPECT_EQ(logs, std::vector<std::string>{"✅ 화면 전송 시작: 800×600 (논리 800×600) @ 60fps"});
    EXPECT_EQ(sink->formats, (std::vector<RecordingFrameSink::Format>{{800, 600, 60}}));
    std::lock_guard guard(sink->lock);
    if (sink->frames.empty()) {
      ADD_FAILURE() << "no frame was delivered";
      return {};
    }
    return sink->frames.back();
  }

  XvfbDisplay xvfb{{kWidth, kHeight, 24}};
};

TEST_F(X11CaptureTest, DisplaysAreTheRandrMonitors) {
  X11ScreenCaptureService service(xvfb.name());
  const auto displays = service.listDisplays();
  ASSERT_TRUE(displays.ok()) << displays.error().description;
  ASSERT_EQ(displays.value().size(), 1u);
  EXPECT_EQ(displays.value()[0].bounds, (DesktopRect{0, 0, kWidth, kHeight}));
  EXPECT_EQ(service.mainDisplayID(), displays.value()[0].displayID);
}

TEST_F(X11CaptureTest, FramesCarryTheScreenPixels) {
  ColouredWindow window(xvfb.name());
  const webrtc::VideoFrame frame = captureOneFrame(false);
  ASSERT_NE(frame.pixels, nullptr);
  EXPECT_EQ(frame.width, kWidth);
  EXPECT_EQ(frame.height, kHeight);
  EXPECT_EQ(frame.format, webrtc::VideoFrame::Format::i420);
  // Bgr lists blue first, so red is {0, 0, 255}.
  const Bgr red{0, 0, 255}, blue{255, 0, 0};
  // Column 399 is the last red one and column 400 the first blue one. The border lies on an even
  // column, so no 2×2 chroma block of the I420 frame mixes the two colours. Points are compared
  // with near because the conversion to I420 loses some precision.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {399, 599}, {100, 50}, {200, 300}}) {
    EXPECT_TRUE(pixelAt(frame, x, y).near(red)) << pixelAt(frame, x, y) << " at " << x << "," << y;
  }
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{400, 0}, {799, 599}, {600, 300}}) {
    EXPECT_TRUE(pixelAt(frame, x, y).near(blue)) << pixelAt(frame, x, y) << " at " << x << "," << y;
  }
}

TEST_F(X11CaptureTest, CursorIsDrawnInWhenShown) {
  ColouredWindow window(xvfb.name());
  const webrtc::VideoFrame withCursor = captureOneFrame(true);
  ASSERT_NE(withCursor.pixels, nullptr);
  // The pointer sits at (200, 300) on red: some pixel near it must differ from red.
  int changed = 0;
  // Searches the 20×20 square around the pointer and counts the pixels that are not red, so the
  // test does not depend on the shape of the cursor.
  for (int y = 290; y < 310; ++y) {
    for (int x = 190; x < 210; ++x) changed += pixelAt(withCursor, x, y).near({0, 0, 255}) ? 0 : 1;
  }
  EXPECT_GT(changed, 0) << "no cursor pixels around the pointer";
}

TEST_F(X11CaptureTest, VirtualPresetsFailUnderXvfbAndNativeWorks) {
  VirtualDisplayManager manager(std::make_unique<XRandrVirtualDisplayService>(xvfb.name()), [](auto) {});
  EXPECT_FALSE(manager.applyPreset("fhd_retina")) << "Xvfb cannot grow its framebuffer";
  // The list is read after the refused attempt, and native is the one preset still offered. The
  // active preset must not have moved to the one that failed.
  ASSERT_EQ(manager.applicablePresets().size(), 1u) << "only what the host can apply is offered";
  EXPECT_EQ(manager.applicablePresets().front().id, "native");
  EXPECT_EQ(manager.activePresetId(), "native");
  EXPECT_TRUE(manager.applyPreset("native"));

  // Opened after the attempt on purpose: DisplayWidth returns what the connection learned when it
  // was opened, so an earlier connection could show an old width.
  Display* display = XOpenDisplay(xvfb.name().c_str());
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), False, &count);
  for (int i = 0; i < count; ++i) {
    // A monitor's name is an atom, which has to be turned into a string for the comparison. That
    // string belongs to the caller and is released with XFree.
    char* name = XGetAtomName(display, monitors[i].name);
    EXPECT_STRNE(name, "Quorvex Retina Display") << "a monitor was left behind";
    XFree(name);
  }
  XRRFreeMonitors(monitors);
  EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), kWidth);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quorvex::host
