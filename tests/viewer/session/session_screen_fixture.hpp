/*
 * Builds on the view model fixture to test the real screen widget, alone or with the window's side
 * of the desktop channel played by the test. The screen takes over the view model when it opens
 * and is destroyed before the rest of the fixture. In the second fixture, calls to the window land
 * in a handler that records them and replies, while fromWindow sends calls the other way.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>

#include "tests/viewer/session/session_view_model_fixture.hpp"
#include "viewer/app/channel/desktop_window_channel.hpp"
#include "viewer/app/screens/session/remote_session_screen.hpp"
#include "viewer/app/screens/session/desktop_window_session_port.hpp"

namespace quorvex::viewer::testing {

using quorvex::testing::waitUntil;

// Screenshots of the states go to QUORVEX_SCREENSHOT_DIR when it is set.
inline void saveScreenshot(QWidget& widget, const char* name) {
  const QByteArray dir = qgetenv("QUORVEX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromUtf8(dir));
  // The directory is created first because saving a pixmap does not create it.
  widget.grab().save(QString::fromUtf8(dir) + "/" + name);
}

class RemoteSessionScreenTest : public SessionViewModelTest {
 protected:
  void openScreen(DesktopWindowBridge* bridge = nullptr) {
    open(approvalWithGrant(), false);
    // From here on the screen owns the view model and the fixture's own pointer is empty.
    screen = std::make_unique<RemoteSessionScreen>(std::move(model), bridge);
    QObject::connect(screen.get(), &RemoteSessionScreen::left, [this](const QString& message) { leftWith = message; });
    screen->resize(1100, 720);
    screen->show();
    // Handles the pending show and layout events, so widgets have their sizes before a test looks
    // at them.
    QApplication::processEvents();
  }

  template <typename Widget>
  Widget* find() const {
    return screen->findChild<Widget*>();
  }

  // Delivers a press without a release and without text: enough for keys such as Return, but it
  // types no letters.
  void sendKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString());
    QApplication::sendEvent(target, &press);
  }

  // The screen has to go here and not in the destructor: a derived fixture's bridge and port are
  // destroyed before this class's members, and the screen may still use them.
  void TearDown() override {
    screen.reset();
    close();
  }

  std::unique_ptr<RemoteSessionScreen> screen;
};

// The screen with the real desktop_window bridge, and the window's end of the channel played
// by the test.
class RemoteSessionScreenInWindowTest : public RemoteSessionScreenTest {
 protected:
  RemoteSessionScreenInWindowTest() {
    windowPort = &port;
    // Installed in the constructor, before any screen opens, so the very first call to the window
    // is already recorded and answered.
    window_.setMethodCallHandler([this](const channel::MethodCall& call, const channel::MethodReply& reply) {
      if (call.method == desktop_window::to_window::kSetRemoteCanvasActive) {
        canvasActive.push_back(call.arguments.toMap().value(desktop_window::key::kActive).toBool());
        reply.success(true);
      } else if (call.method == desktop_window::to_window::kIsFullScreen) {
        reply.success(windowFullScreen);
      } else if (call.method == desktop_window::to_window::kToggleFullScreen) {
        ++fullScreenToggles;
        // Replies with the state after the toggle but leaves windowFullScreen alone. A test
        // announces the change itself through fromWindow.
        reply.success(!windowFullScreen);
      } else if (call.method == desktop_window::to_window::kPickFiles) {
        reply.success(QVariantList{pickedPath});
      } else {
        reply.notImplemented();
      }
    });
  }

  // Waits for the reply, so the application has handled the call when this returns. A timeout ends
  // only this helper, and the calling test goes on with a recorded failure.
  void fromWindow(const char* method, const QVariant& arguments = {}) {
    bool answered = false;
    window_.invokeMethod(method, arguments, [&](const channel::MethodResult&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; })) << method;
  }

  // Declaration order matters: the channel and the bridge are built on the messenger, and the port
  // on the bridge.
  channel::BinaryMessenger messenger;
  channel::MethodChannel window_{desktop_window::kChannelName, messenger, channel::BinaryMessenger::Side::Window};
  DesktopWindowBridge bridge{messenger};
  DesktopWindowSessionPort port{bridge};
  std::vector<bool> canvasActive;
  bool windowFullScreen = false;
  int fullScreenToggles = 0;
  QString pickedPath = QStringLiteral("/etc/hostname");
};

}  // namespace quorvex::viewer::testing
