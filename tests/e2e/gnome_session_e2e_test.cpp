#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>

#include "tests/e2e/viewer_session_fixture.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"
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
    if (failure && system.gnomeDesktop() != nullptr && system.gnomeDesktop()->notInstalled()) GTEST_SKIP() << *failure;
    if (failure) GTEST_FAIL() << *failure;
    probe = std::make_unique<WaylandProbeClient>(*system.gnomeDesktop());
    ASSERT_TRUE(probe->waitUntilReady()) << probe->output();
    EXPECT_EQ(system.hostStatus().value("captureBackend", ""), "gnome-wayland") << system.hostStatus().dump();
  }

  QPointF canvasPointFor(int hostX, int hostY) const {
    auto& canvas = open->screen->canvas();
    const QRectF picture =
        viewer::computeLetterboxedVideoRect(canvas.width(), canvas.height(), open->session().remoteAspect());
    return {picture.left() + (hostX + 0.5) * picture.width() / kHostWidth,
            picture.top() + (hostY + 0.5) * picture.height() / kHostHeight};
  }

  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    auto& canvas = open->screen->canvas();
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
  }

  std::unique_ptr<WaylandProbeClient> probe;
  std::unique_ptr<OpenSession> open;
};

TEST_F(GnomeSessionEndToEnd, PinPictureClickAndTypedTextReachTheGnomeDesktop) {
  open = unlockedSession();
  ASSERT_TRUE(open);
  auto& canvas = open->screen->canvas();
  ASSERT_TRUE(waitUntil([&] { return open->session().latestFrame() && canvas.paintedFrames() > 0; }, 20s))
      << "no decoded frame was drawn";
  EXPECT_EQ(open->session().latestFrame()->width, kHostWidth);
  EXPECT_EQ(open->session().latestFrame()->height, kHostHeight);

  // The probe's quadrants, as the viewer draws them.
  const struct {
    int x, y;
    QColor colour;
  } quadrants[] = {{kHostWidth / 4, kHostHeight / 4, QColor(255, 0, 0)},
                   {kHostWidth * 3 / 4, kHostHeight / 4, QColor(0, 255, 0)},
                   {kHostWidth / 4, kHostHeight * 3 / 4, QColor(0, 0, 255)},
                   {kHostWidth * 3 / 4, kHostHeight * 3 / 4, QColor(255, 255, 255)}};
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
        mouse(QEvent::MouseMove, canvasPointFor(100, 100), Qt::NoButton, Qt::NoButton);
        return probe->find([](const QJsonObject& event) { return event["event"] == "move"; }).has_value();
      },
      10s))
      << "the pointer never reached the desktop\n" << probe->output();
  const QPointF at = canvasPointFor(640, 200);
  mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(probe->waitFor([](const QJsonObject& event) {
    return event["event"] == "release" && std::abs(event["x"].toDouble() - 640) <= 1 &&
           std::abs(event["y"].toDouble() - 200) <= 1;
  })) << "the click did not land on 640,200\n" << probe->output();

  open->session().setTextBarVisible(true);
  ASSERT_TRUE(open->session().submitTextBar(QStringLiteral("Hello 한글 42!")));
  EXPECT_TRUE(waitUntil([&] { return probe->typedText().contains(QStringLiteral("Hello 한글 42!")); }))
      << "typed: " << probe->typedText().toStdString();
  open->session().setTextBarVisible(false);
}

}  // namespace
}  // namespace quorvex::testing
