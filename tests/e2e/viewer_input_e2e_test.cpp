#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <regex>

#include "tests/e2e/viewer_session_fixture.hpp"
#include "tests/fixtures/x11_input_observer.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::testing {
namespace {

// The loopback screen, the observer window and the mapping in canvasPointFor() all take their size
// from these two, so that reported positions compare directly with host pixels.
constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;

SessionLoopback::Options fullHdHost() {
  SessionLoopback::Options options;
  options.screenWidth = kHostWidth;
  options.screenHeight = kHostHeight;
  return options;
}

// A person at the viewer driving the host: pointer and wheel on the canvas, keys as the
// window forwards them, text from the text bar, the quality and display menus; what arrives
// is read by a window on the host's own X screen.
class ViewerInputEndToEnd : public ViewerSessionEndToEnd {
 protected:
  ViewerInputEndToEnd() : ViewerSessionEndToEnd(fullHdHost()) {}

  void SetUp() override {
    ViewerSessionEndToEnd::SetUp();
    // A fatal failure in the base SetUp only returns from that function; without this check the
    // rest would run against a system that did not start.
    if (HasFatalFailure()) return;
    observer = std::make_unique<X11InputObserver>(system.hostDisplayName(), kHostWidth, kHostHeight);
    ASSERT_TRUE(observer->connected());
    open = unlockedSession();
    // unlockedSession() reports its own failure but returns null; the fatal assertion here keeps
    // the test body from running and dereferencing it.
    ASSERT_TRUE(open);
  }

  // Where a host pixel is drawn on the canvas.
  QPointF canvasPointFor(int hostX, int hostY) const {
    auto& canvas = open->screen->canvas();
    const QRectF picture =
        viewer::computeLetterboxedVideoRect(canvas.width(), canvas.height(), open->session().remoteAspect());
    // The half pixel aims at the middle of the host pixel, so rounding on the way back does not
    // slip to a neighbour. With a picture 960 wide starting at 0, host x 300 becomes 300.5 * 960 /
    // 1920 = 150.25, and x 1919 becomes 959.75, still inside the picture.
    return {picture.left() + (hostX + 0.5) * picture.width() / kHostWidth,
            picture.top() + (hostY + 0.5) * picture.height() / kHostHeight};
  }

  // `button` is the one that changed and `held` the state after the event: a press passes the left
  // button in both, a release passes it only as `button`, a move only as `held`. sendEvent()
  // delivers directly, so the canvas has handled the event on return.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    auto& canvas = open->screen->canvas();
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
  }

  // Waits until the host's window saw an event matching the pattern; answers it.
  std::optional<std::string> waitForSeen(const std::string& pattern, std::chrono::milliseconds timeout = 10s) {
    const std::regex wanted(pattern);
    std::optional<std::string> found;
    waitUntil(
        [&] {
          observer->collect();
          for (const std::string& seen : observer->seen()) {
            // regex_match needs the whole string to fit, hence the ".*" in patterns that leave the
            // position open. The scan starts at the oldest string, so an earlier event that fits
            // is answered at once.
            if (std::regex_match(seen, wanted)) {
              found = seen;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

  std::string seenText() const {
    std::string all;
    for (const std::string& seen : observer->seen()) all += "\n  " + seen;
    return all.empty() ? " (nothing)" : all;
  }

  // "button 1 down at X,Y" → (X, Y).
  static std::pair<int, int> positionOf(const std::string& seen) {
    std::smatch match;
    // Takes the first two numbers joined by a comma: in "button 1 up at 300,200" the button number
    // has no comma after it and is skipped. The string must hold such a pair, or std::stoi throws
    // on the empty match.
    std::regex_search(seen, match, std::regex("(\\d+),(\\d+)"));
    return {std::stoi(match[1]), std::stoi(match[2])};
  }

  // The flags are the modifier state sent along with the key, so a ShiftLeft press carries shift
  // and its release does not.
  viewer::NativeDesktopKeyEvent key(const char* action, const char* code, int keyCode, bool shift = false,
                                    bool ctrl = false) {
    viewer::NativeDesktopKeyEvent event;
    event.action = action;
    event.code = code;
    event.keyCode = keyCode;
    event.shift = shift;
    event.ctrl = ctrl;
    return event;
  }

  // Members go in reverse order and before the base class: first the session, then the observer,
  // and last the loopback system that both depend on.
  std::unique_ptr<X11InputObserver> observer;
  std::unique_ptr<OpenSession> open;
};

TEST_F(ViewerInputEndToEnd, AClickLandsOnTheHostPixelUnderIt) {
  // The two opposite corners are the outermost pixels, where a wrong offset or scale shows first.
  const std::vector<std::pair<int, int>> targets = {{300, 200}, {1919, 1079}, {0, 0}, {960, 540}};
  for (const auto& [x, y] : targets) {
    // Otherwise the release of the previous target would satisfy the wait below.
    observer->forget();
    const QPointF at = canvasPointFor(x, y);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    const auto up = waitForSeen("button 1 up at .*");
    ASSERT_TRUE(up) << "no click reached the host for " << x << "," << y << "; seen:" << seenText();
    const auto [hostX, hostY] = positionOf(*up);
    EXPECT_NEAR(hostX, x, 1) << "clicked " << x << "," << y;
    EXPECT_NEAR(hostY, y, 1) << "clicked " << x << "," << y;
  }
}

TEST_F(ViewerInputEndToEnd, ADragMovesTheHostPointerWithTheButtonHeld) {
  const QPointF from = canvasPointFor(400, 300);
  const QPointF to = canvasPointFor(900, 700);
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(waitForSeen("button 1 down at .*")) << seenText();
  for (int step = 1; step <= 10; ++step) {
    // The move throttle drops moves closer than 6 ms: let the clock pass it.
    const auto sendAfter = std::chrono::steady_clock::now() + 8ms;
    waitUntil([&] { return std::chrono::steady_clock::now() >= sendAfter; }, 1s);
    // Ten even steps: step 3 lies at host pixel (550, 420). A move changes no button, so only the
    // held state marks it as a drag.
    mouse(QEvent::MouseMove, from + (to - from) * step / 10.0, Qt::NoButton, Qt::LeftButton);
  }
  mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  const auto up = waitForSeen("button 1 up at .*");
  ASSERT_TRUE(up) << seenText();
  EXPECT_NEAR(positionOf(*up).first, 900, 1);
  EXPECT_NEAR(positionOf(*up).second, 700, 1);
  EXPECT_TRUE(waitForSeen("drag to .*")) << "the pointer did not move with the button held:" << seenText();
}

TEST_F(ViewerInputEndToEnd, TheWheelScrollsTheHostWindow) {
  const QPointF at = canvasPointFor(500, 500);
  auto& canvas = open->screen->canvas();
  // Qt counts 120 per wheel notch, negative towards the user; X reports the wheel as presses of
  // button 5 for down and 4 for up.
  QWheelEvent down(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas, &down);
  const auto scrolledDown = waitForSeen("button 5 down at .*");
  ASSERT_TRUE(scrolledDown) << "a notch towards the user did not scroll down:" << seenText();
  EXPECT_NEAR(positionOf(*scrolledDown).first, 500, 1);
  QWheelEvent up(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas, &up);
  EXPECT_TRUE(waitForSeen("button 4 down at .*")) << seenText();
}

TEST_F(ViewerInputEndToEnd, KeysAndTextBarTextArriveWithTheirModifiers) {
  observer->focus();
  auto& session = open->session();
  session.handleNativeKeyEvent(key("down", "KeyA", 0));
  session.handleNativeKeyEvent(key("up", "KeyA", 0));
  session.handleNativeKeyEvent(key("down", "ShiftLeft", 56, true));
  session.handleNativeKeyEvent(key("down", "KeyB", 11, true));
  session.handleNativeKeyEvent(key("up", "KeyB", 11, true));
  session.handleNativeKeyEvent(key("up", "ShiftLeft", 56));
  session.handleNativeKeyEvent(key("down", "ControlLeft", 59, false, true));
  session.handleNativeKeyEvent(key("down", "KeyC", 8, false, true));
  session.handleNativeKeyEvent(key("up", "KeyC", 8, false, true));
  session.handleNativeKeyEvent(key("up", "ControlLeft", 59));
  ASSERT_TRUE(waitForSeen("press c control")) << seenText();
  std::vector<std::string> keys;
  for (const std::string& seen : observer->seen()) {
    if (seen.rfind("press ", 0) == 0) keys.push_back(seen);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"press a", "press Shift_L", "press b shift", "press Control_L",
                                            "press c control"}));

  // Korean and English through the text bar.
  observer->forget();
  session.toolbar().setTextBarVisible(true);
  ASSERT_TRUE(session.submitTextBar(QStringLiteral("한글 ok")));
  ASSERT_TRUE(waitForSeen("press k")) << seenText();
  std::vector<std::string> typed;
  for (const std::string& seen : observer->seen()) {
    if (seen.rfind("press ", 0) == 0) typed.push_back(seen);
  }
  EXPECT_EQ(typed, (std::vector<std::string>{"press U+D55C", "press U+AE00", "press space", "press o", "press k"}));
  // Keys are the text bar's while it is open.
  session.handleNativeKeyEvent(key("down", "KeyZ", 6));
  session.toolbar().setTextBarVisible(false);
  session.handleNativeKeyEvent(key("down", "KeyX", 7));
  ASSERT_TRUE(waitForSeen("press x")) << seenText();
  EXPECT_FALSE(std::count(observer->seen().begin(), observer->seen().end(), "press z"))
      << "a key reached the host while the text bar was open";
  session.handleLocalWindowBlur();
}

// Frames per second the viewer decodes while the host's screen changes all the time.
double measuredFrameRate(X11InputObserver& screen, RemoteSessionViewModel& session, std::chrono::milliseconds span) {
  int frames = 0;
  const auto connection = QObject::connect(&session, &RemoteSessionViewModel::frameReady, [&] { ++frames; });
  const auto start = std::chrono::steady_clock::now();
  int colour = 0;
  waitUntil(
      [&] {
        // Each poll paints another shade, so there is always something new to capture. The step
        // adds at most 31 * 4 = 124 to the low byte 0x40, giving 0xbc, so nothing carries into
        // green.
        screen.fill(0x203040 + (++colour % 32) * 4);
        return std::chrono::steady_clock::now() - start >= span;
      },
      span + 5s);
  // The lambda counts into a local variable, so it must be disconnected before the function
  // returns.
  QObject::disconnect(connection);
  // Divides by the time really spent, since the last poll may overrun the span: 60 frames in 2.05
  // s are 29.3 fps, not 30.
  return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ViewerInputEndToEnd, TheEcoProfileCapsTheFrameRateAndARefusedPresetShowsItsNotice) {
  auto& session = open->session();
  ASSERT_TRUE(waitUntil([&] { return session.latestFrame() != nullptr; }, 20s)) << "no picture arrived";
  const double crispRate = measuredFrameRate(*observer, session, 2s);
  session.toolbar().applyQualityProfile("eco_30");
  // Frames of the old rate still in flight settle first.
  measuredFrameRate(*observer, session, 500ms);
  const double ecoRate = measuredFrameRate(*observer, session, 2s);
  std::printf("decoded frame rate: crisp_60 %.1f fps, eco_30 %.1f fps\n", crispRate, ecoRate);
  // Under load either can fall below its cap; the eco cap must never be passed.
  EXPECT_LE(ecoRate, 34.0) << "the host kept its 60 fps capture after eco_30";
  EXPECT_GT(ecoRate, 0.0);

  // This host's X server cannot make a screen larger than the one it started with.
  session.toolbar().applyRemoteDisplayPreset("qhd_retina");
  ASSERT_TRUE(waitUntil([&] { return !open->toasts.empty() || open->leftWith; }, 20s))
      << "the refusal was not shown; active preset " << session.toolbar().activePresetId();
  ASSERT_FALSE(open->leftWith) << open->leftText();
  EXPECT_TRUE(open->toasts.back().startsWith(QStringLiteral("⚠️ "))) << open->toasts.back().toStdString();
}

}  // namespace
}  // namespace quorvex::testing
