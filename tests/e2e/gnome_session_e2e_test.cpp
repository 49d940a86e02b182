/*
 * Drives the viewer's session screen against a GNOME desktop and checks both directions: the
 * pixels drawn on the canvas, and the pointer, key, text and clipboard events that a probe client
 * on that desktop reports. SetUp() starts the system before the probe, which connects to the
 * running desktop, and each test then opens its own session into `open`. canvasPointFor() ties the
 * two coordinate systems together, both for reading colours and for aiming the mouse.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <cmath>

#include "tests/e2e/viewer_session_fixture.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"
#include "viewer/app/screens/session/native_desktop_key_event.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::testing {
namespace {

constexpr int kHostWidth = 1280;
constexpr int kHostHeight = 720;

SessionLoopback::Options gnomeHost() {
  SessionLoopback::Options options;
  options.screenWidth = kHostWidth;
  options.screenHeight = kHostHeight;
  options.gnomeDesktop = true;
  return options;
}

// The real viewer against a real host daemon on a headless GNOME Wayland desktop, through the
// relay: the probe window on that desktop is what the viewer sees and what receives its input.
class GnomeSessionEndToEnd : public ViewerSessionEndToEnd {
 protected:
  GnomeSessionEndToEnd() : ViewerSessionEndToEnd(gnomeHost()) {}

  void SetUp() override {
    const auto failure = system.start();
    // Only a desktop that is not installed skips the test; any other start failure fails it. The
    // pointer is tested for null before the desktop is asked, since a failed start may have left
    // none.
    if (failure && system.gnomeDesktop() != nullptr && system.gnomeDesktop()->notInstalled()) GTEST_SKIP() << *failure;
    if (failure) GTEST_FAIL() << *failure;
    probe = std::make_unique<WaylandProbeClient>(*system.gnomeDesktop());
    ASSERT_TRUE(probe->waitUntilReady()) << probe->output();
    // Without this check the picture tests could pass on frames from another capture backend.
    EXPECT_EQ(system.hostStatus().value("captureBackend", ""), "gnome-wayland") << system.hostStatus().dump();
  }

  // Maps the centre of a host pixel, hence the 0.5, to canvas coordinates inside the letterboxed
  // picture. With a picture of 640 by 360 at left 0 and top 60, host pixel (640, 200) gives 640.5
  // * 640 / 1280 = 320.25 and 60 + 200.5 * 360 / 720 = 160.25. It needs an open session, whose
  // remote aspect decides the picture's place.
  QPointF canvasPointFor(int hostX, int hostY) const {
    auto& canvas = open->screen->canvas();
    const QRectF picture =
        viewer::computeLetterboxedVideoRect(canvas.width(), canvas.height(), open->session().remoteAspect());
    return {picture.left() + (hostX + 0.5) * picture.width() / kHostWidth,
            picture.top() + (hostY + 0.5) * picture.height() / kHostHeight};
  }

  // `held` is the button state after the event, as Qt reports it: a press includes its own button,
  // a release does not. sendEvent() delivers before it returns, so the event can live on the
  // stack.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    auto& canvas = open->screen->canvas();
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
  }

  // Members are destroyed in reverse order, so the session closes before the probe goes, and both
  // go before the base fixture's system.
  std::unique_ptr<WaylandProbeClient> probe;
  std::unique_ptr<OpenSession> open;
};

TEST_F(GnomeSessionEndToEnd, PinPictureClickAndTypedTextReachTheGnomeDesktop) {
  open = unlockedSession();
  ASSERT_TRUE(open);
  auto& canvas = open->screen->canvas();
  // A decoded frame is not yet a drawn one; the canvas must have painted before its pixels can be
  // compared.
  ASSERT_TRUE(waitUntil([&] { return open->session().latestFrame() && canvas.paintedFrames() > 0; }, 20s))
      << "no decoded frame was drawn";
  EXPECT_EQ(open->session().latestFrame()->width, kHostWidth);
  EXPECT_EQ(open->session().latestFrame()->height, kHostHeight);

  // The probe's quadrants, as the viewer draws them.
  const struct {
    // Points in host pixels at the centre of each quadrant, x 320 or 960 and y 180 or 540, far
    // from the edges where scaling would mix neighbouring colours.
    int x, y;
    QColor colour;
  } quadrants[] = {{kHostWidth / 4, kHostHeight / 4, QColor(255, 0, 0)},
                   {kHostWidth * 3 / 4, kHostHeight / 4, QColor(0, 255, 0)},
                   {kHostWidth / 4, kHostHeight * 3 / 4, QColor(0, 0, 255)},
                   {kHostWidth * 3 / 4, kHostHeight * 3 / 4, QColor(255, 255, 255)}};
  // Grabs the canvas anew on each poll, because an early frame may not show the probe window yet.
  // Each channel may be off by 16: a red of 239 still passes for 255, 238 does not.
  auto showsQuadrants = [&] {
    const QImage shot = canvas.grab().toImage();
    for (const auto& quadrant : quadrants) {
      const QColor seen = shot.pixelColor(canvasPointFor(quadrant.x, quadrant.y).toPoint());
      if (std::abs(seen.red() - quadrant.colour.red()) > 16 || std::abs(seen.green() - quadrant.colour.green()) > 16 ||
          std::abs(seen.blue() - quadrant.colour.blue()) > 16) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(waitUntil(showsQuadrants, 10s)) << "the canvas does not show the GNOME desktop's picture";
  saveScreenshot(*open->screen, "viewer-session-gnome-wayland.png");

  // A person moves the pointer onto the picture before clicking.
  ASSERT_TRUE(waitUntil(
      [&] {
        // The move is sent again on each poll, since one sent before the desktop takes input would
        // never reach the probe.
        mouse(QEvent::MouseMove, canvasPointFor(100, 100), Qt::NoButton, Qt::NoButton);
        return probe->find([](const QJsonObject& event) { return event["event"] == "move"; }).has_value();
      },
      10s))
      << "the pointer never reached the desktop\n" << probe->output();
  const QPointF at = canvasPointFor(640, 200);
  mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  // Waiting for the release also shows that the button did not stay down on the desktop. One pixel
  // either way absorbs rounding between canvas and host coordinates.
  EXPECT_TRUE(probe->waitFor([](const QJsonObject& event) {
    return event["event"] == "release" && std::abs(event["x"].toDouble() - 640) <= 1 &&
           std::abs(event["y"].toDouble() - 200) <= 1;
  })) << "the click did not land on 640,200\n" << probe->output();

  open->session().toolbar().setTextBarVisible(true);
  ASSERT_TRUE(open->session().submitTextBar(QStringLiteral("Hello 한글 42!")));
  EXPECT_TRUE(waitUntil([&] { return probe->typedText().contains(QStringLiteral("Hello 한글 42!")); }))
      << "typed: " << probe->typedText().toStdString();
  open->session().toolbar().setTextBarVisible(false);
}

TEST_F(GnomeSessionEndToEnd, KeysAndTheClipboardCrossBothWays) {
  open = unlockedSession();
  ASSERT_TRUE(open);
  auto& session = open->session();
  const auto key = [](const char* action, const char* code, int keyCode, bool shift = false) {
    viewer::NativeDesktopKeyEvent event;
    event.action = action;
    event.code = code;
    event.keyCode = keyCode;
    event.shift = shift;
    return event;
  };
  // The headless desktop has no keyboard before the session makes one: the probe window gets
  // its keyboard focus with the first key, which a person's first Shift stands in for.
  ASSERT_TRUE(waitUntil(
      [&] {
        // The flag gives the Shift state after the event: set on the press, clear on the release.
        // Each attempt sends the full pair, so a retry leaves no key held.
        session.handleNativeKeyEvent(key("down", "ShiftLeft", 56, true));
        session.handleNativeKeyEvent(key("up", "ShiftLeft", 56));
        return probe->waitFor([](const QJsonObject& event) { return event["event"] == "keyup"; }, 300ms);
      },
      10s))
      << "no key reached the desktop\n" << probe->output();
  // Keys by position, with their modifiers, as the viewer's window forwards them.
  session.handleNativeKeyEvent(key("down", "KeyA", 0));
  session.handleNativeKeyEvent(key("up", "KeyA", 0));
  session.handleNativeKeyEvent(key("down", "ShiftLeft", 56, true));
  session.handleNativeKeyEvent(key("down", "KeyB", 11, true));
  session.handleNativeKeyEvent(key("up", "KeyB", 11, true));
  session.handleNativeKeyEvent(key("up", "ShiftLeft", 56));
  // Lower-case a and upper-case B together show that Shift applied to the second key only.
  // Comparing the end ignores whatever was typed before.
  EXPECT_TRUE(waitUntil([&] { return probe->typedText().endsWith(QStringLiteral("aB")); }))
      << "typed: " << probe->typedText().toStdString() << "\n" << probe->output();
  session.handleLocalWindowBlur();

  // Viewer → the desktop's clipboard.
  const QString toHost = QStringLiteral("뷰어에서 복사 ✂️ 😀");
  QGuiApplication::clipboard()->setText(toHost);
  EXPECT_TRUE(probe->waitFor([&](const QJsonObject& event) {
    return event["event"] == "clipboard" && event["text"].toString() == toHost;
  })) << "the viewer's text did not reach the desktop's clipboard\n" << probe->output();

  // The desktop → viewer, and not back again.
  const QString fromHost = QStringLiteral("호스트에서 복사 📋 🎉");
  probe->copy(fromHost);
  EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == fromHost; }, 10s))
      << "the desktop's text did not reach the viewer";
  // Were the text sent back, the host would take the clipboard over and the probe hear of it again.
  const auto offers = [&] {
    int count = 0;
    for (const QJsonObject& event : probe->events()) {
      if (event["event"] == "clipboard" && event["text"].toString() == fromHost) ++count;
    }
    return count;
  };
  // The probe's own copy may already have been reported, so only growth of the count matters.
  const int offersBefore = offers();
  // The viewer lives in this process: a plain sleep would stop its event loop, hold back any echo
  // and let the check pass for the wrong reason.
  runEventsFor(2s);
  EXPECT_EQ(offers(), offersBefore) << "the desktop's own text came back to it\n" << probe->output();
}

}  // namespace
}  // namespace quorvex::testing
