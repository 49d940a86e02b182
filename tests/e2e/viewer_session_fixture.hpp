/*
 * Puts a viewer session screen on top of a running SessionLoopback and turns its signals into
 * plain fields that tests can poll. SetUp() starts the system and paints the host's screen,
 * openSession() obtains an approval and builds a connected screen, and unlockedSession() carries
 * on through the PIN. Both helpers record a failure and return null when they cannot finish, so a
 * test must check the pointer before using it.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "tests/e2e/session_loopback.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "viewer/app/screens/session/remote_session_screen.hpp"

namespace quorvex::testing {

using namespace std::chrono_literals;
using viewer::RemoteSessionScreen;
using viewer::RemoteSessionViewModel;

// The whole system on loopback (SessionLoopback) and the viewer's session screen in this
// process, up to an unlocked session.
inline void saveScreenshot(QWidget& widget, const char* name) {
  // Screenshots are optional: with the variable unset or empty, nothing is written and the tests
  // run the same.
  const QByteArray dir = qgetenv("QUORVEX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromUtf8(dir));
  widget.grab().save(QString::fromUtf8(dir) + "/" + name);
}

// One viewer session screen over the real stack, and what it reported.
struct OpenSession {
  std::unique_ptr<RemoteSessionScreen> screen;
  // Empty while the session is open. A set but empty string is also an end, as when the viewer
  // hangs up itself.
  std::optional<QString> leftWith;
  std::vector<QString> toasts;
  // Goes up by one per shakeRequested, which lets a test match shakes to wrong PINs.
  int shakes = 0;

  RemoteSessionViewModel& session() { return screen->session(); }
  std::string leftText() const { return leftWith.value_or("(still open)").toStdString(); }
};

class ViewerSessionEndToEnd : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kHostColour = 0x2f6fd0;

  ViewerSessionEndToEnd() = default;
  explicit ViewerSessionEndToEnd(SessionLoopback::Options options) : system(std::move(options)) {}

  void SetUp() override {
    // start() returns a failure text or nothing. GTEST_FAIL leaves SetUp(), so nothing is painted
    // on a system that did not start.
    if (auto failure = system.start()) GTEST_FAIL() << *failure;
    ASSERT_TRUE(system.paintHostScreen(kHostColour));
  }

  std::unique_ptr<OpenSession> openSession() {
    std::string failure;
    const auto approval = system.approveConnection(&failure);
    if (!approval) {
      ADD_FAILURE() << failure;
      return nullptr;
    }
    auto opened = std::make_unique<OpenSession>();
    opened->screen = std::make_unique<RemoteSessionScreen>(system.viewer(), system.host(), *approval);
    // The handlers keep this raw pointer because the unique_ptr is moved out to the caller; the
    // OpenSession itself stays at the same heap address.
    OpenSession* raw = opened.get();
    QObject::connect(opened->screen.get(), &RemoteSessionScreen::left,
                     [raw](const QString& message) { raw->leftWith = message; });
    QObject::connect(&opened->session(), &RemoteSessionViewModel::toastRequested,
                     [raw](const QString& text) { raw->toasts.push_back(text); });
    QObject::connect(&opened->session(), &RemoteSessionViewModel::shakeRequested, [raw] { ++raw->shakes; });
    // A fixed size keeps the letterbox the same on each run, which the canvas test's corner pixel
    // relies on.
    opened->screen->resize(1100, 720);
    opened->screen->show();
    return opened;
  }

  static void typePin(OpenSession& open, const std::string& pin) {
    // Turns a character into its value, '7' into 7, so the PIN must consist of digits.
    for (char digit : pin) open.session().pin().tapDigit(digit - '0');
  }

  // Up to the PIN entry, then the PIN, then the first picture.
  std::unique_ptr<OpenSession> unlockedSession() {
    auto open = openSession();
    if (!open) return nullptr;
    if (!waitUntil([&] { return open->session().pin().visible() || open->leftWith; }, 20s)) {
      ADD_FAILURE() << "no PIN was asked; status: " << open->session().connection().statusText().toStdString();
      return nullptr;
    }
    if (open->leftWith) {
      ADD_FAILURE() << "the session ended before the PIN: " << open->leftText();
      return nullptr;
    }
    typePin(*open, system.options().pin);
    // The wait also succeeds when the session ends, so unlocked() is asked once more to rule that
    // out.
    if (!waitUntil([&] { return open->session().unlocked() || open->leftWith; }, 20s) || !open->session().unlocked()) {
      ADD_FAILURE() << "the PIN did not unlock: " << open->leftText();
      return nullptr;
    }
    // No frame is awaited here, so a test that reads latestFrame() has to wait for one itself.
    return open;
  }

  // Belongs to the fixture, so a test body's local sessions are destroyed before it is.
  SessionLoopback system;
};

}  // namespace quorvex::testing
