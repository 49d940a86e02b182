#include "viewer/app/screens/session/remote_session_screen.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "tests/viewer/session/session_screen_fixture.hpp"
#include "viewer/app/channel/desktop_window_channel.hpp"
#include "viewer/app/screens/session/desktop_window_session_port.hpp"
#include "viewer/app/screens/session/connection_progress_card.hpp"
#include "viewer/app/screens/session/pin_entry_panel.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"
#include "viewer/app/screens/session/session_toolbar.hpp"
#include "viewer/app/screens/session/toast_overlay.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::viewer::testing {
namespace {

using quorvex::testing::waitUntil;

TEST_F(RemoteSessionScreenTest, ShowsTheProgressCardThenThePinEntryThenThePicture) {
  openScreen();
  ASSERT_EQ(services.sentOfType("rtc_offer").size(), 1u) << "the screen starts its session";
  auto* card = find<ConnectionProgressCard>();
  auto* pin = find<PinEntryPanel>();
  ASSERT_TRUE(card && pin);
  EXPECT_TRUE(card->isVisible());
  EXPECT_FALSE(pin->isVisible());
  acceptAnswer();
  emit link_->iceConnectionStateChanged(webrtc::IceConnectionState::Connected);
  QApplication::processEvents();
  saveScreenshot(*screen, "viewer-session-connecting.png");

  link_->deliver(challenge());
  ASSERT_TRUE(waitUntil([&] { return pin->isVisible() && pin->hasFocus(); }, 2s)) << "the PIN entry took no keyboard";
  EXPECT_FALSE(card->isVisible());
  sendKey(pin, Qt::Key_4);
  sendKey(pin, Qt::Key_8);
  EXPECT_EQ(vm().pin().digitCount(), 2);
  link_->deliver(Json{{"type", "pin_failed"}, {"attemptsRemaining", 3}, {"nonce", "bmV3"}});
  sendKey(pin, Qt::Key_1);
  QApplication::processEvents();
  saveScreenshot(*screen, "viewer-session-pin-entry.png");

  link_->frame = std::make_shared<SolidFrame>(1920, 1080, 0x20, 0x90, 0xe0);
  link_->deliver(Json{{"type", "pin_ok"}, {"logicalWidth", 1920}, {"logicalHeight", 1080}});
  emit link_->frameReady();
  auto* canvas = find<RemoteCanvasWidget>();
  ASSERT_TRUE(waitUntil([&] { return canvas->hasFocus() && !pin->isVisible(); }, 2s));
  const QImage shot = canvas->grab().toImage();
  const QRectF picture = computeLetterboxedVideoRect(canvas->width(), canvas->height(), 16.0 / 9.0);
  EXPECT_EQ(shot.pixelColor(picture.center().toPoint()), QColor(0xe0, 0x90, 0x20)) << "the picture is not drawn";
  EXPECT_EQ(shot.pixel(2, 2), RemoteCanvasWidget::kBackground) << "the bars are not near-black";
  saveScreenshot(*screen, "viewer-session-unlocked.png");
}

TEST_F(RemoteSessionScreenTest, TheLockoutCountsDownOnThePinPad) {
  openScreen();
  acceptAnswer();
  link_->deliver(challenge());
  auto* pin = find<PinEntryPanel>();
  ASSERT_TRUE(waitUntil([&] { return pin->isVisible(); }, 2s));
  // No attempts left together with a remaining time means a lock-out, and the PIN pad must stay in
  // view to show it.
  link_->deliver(Json{{"type", "pin_failed"}, {"attemptsRemaining", 0}, {"lockedRemainingSec", 42}});
  QLabel* hint = nullptr;
  // The label is found by its exact text for 42 seconds, so the wait has to catch it before the
  // countdown moves on.
  ASSERT_TRUE(waitUntil([&] {
    for (QLabel* label : pin->findChildren<QLabel*>()) {
      if (label->text() == PinEntryPanel::lockoutHint(42)) hint = label;
    }
    return hint && pin->isVisible();
  }, 2s)) << "the PIN pad does not show the lock-out";
  QApplication::processEvents();  // the card grows to the two lines
  saveScreenshot(*screen, "viewer-session-pin-lockout.png");
}

TEST_F(RemoteSessionScreenTest, CancelButtonsHangUp) {
  openScreen();
  const auto cancel = find<ConnectionProgressCard>()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  // An empty text means the screen was left without a message to show, as expected when the user
  // chose to go.
  EXPECT_EQ(leftText(), "");
  EXPECT_EQ(services.sentOfType("rtc_hangup").size(), 1u);
}

TEST_F(RemoteSessionScreenTest, EscapeInThePinEntryHangsUp) {
  openScreen();
  acceptAnswer();
  link_->deliver(challenge());
  auto* pin = find<PinEntryPanel>();
  // Escape is sent only after the panel has the keyboard, as it would be for a user.
  ASSERT_TRUE(waitUntil([&] { return pin->hasFocus(); }, 2s));
  sendKey(pin, Qt::Key_Escape);
  EXPECT_EQ(leftText(), "");
}

TEST_F(RemoteSessionScreenInWindowTest, WindowEventsReachTheSessionAndTheCanvasFollowsIt) {
  openScreen(&bridge);
  ASSERT_TRUE(bridge.isAttached());
  acceptAnswer();
  link_->deliver(challenge());
  link_->deliver(Json{{"type", "pin_ok"}});
  // The list must be checked for entries first, since back() on an empty one is undefined.
  ASSERT_TRUE(waitUntil([&] { return !canvasActive.empty() && canvasActive.back(); }, 2s))
      << "the window was not told to give the canvas the keyboard";

  fromWindow(desktop_window::to_application::kOnDragHover, true);
  auto* hint = screen->findChild<QLabel*>("dropHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  saveScreenshot(*screen, "viewer-session-drop-hint.png");
  fromWindow(desktop_window::to_application::kOnDragHover, false);
  EXPECT_FALSE(hint->isVisible());

  fromWindow(desktop_window::to_application::kOnFilesDropped, QVariantList{QStringLiteral("/etc/hostname")});
  // file_end is the last message of a file, so counting it shows that the file went out
  // completely. The wait also matters for the next step, because a sender refuses a new batch
  // while one is running.
  ASSERT_TRUE(waitUntil([&] { return sentControl("file_end").size() == 1; }, 2s)) << "the dropped file was not sent";

  vm().pickAndSendFiles();
  // The record still holds the dropped file, so the picked one brings the count to 2.
  ASSERT_TRUE(waitUntil([&] { return sentControl("file_end").size() == 2; }, 2s)) << "the picked file was not sent";

  fromWindow(desktop_window::to_application::kOnWindowBlur);
  // Checked without waiting, so the release has to be sent while the blur event is being handled.
  EXPECT_EQ(sentControl("release_all_keys").size(), 1u);

  // Destroying the screen must give the keyboard back to the window and detach the bridge, which
  // lives on in the fixture.
  screen.reset();
  ASSERT_TRUE(waitUntil([&] { return !canvasActive.back(); }, 2s)) << "keyboard capture outlived the screen";
  EXPECT_FALSE(bridge.isAttached());
}

TEST(ToastOverlay, StaysUntilItCanBeRead) {
  // Equal bounds ask for an exact time. The short warning gets 6 s although its length alone would
  // need less, and 1,000 characters stop at 10 s, so long texts do not stay without limit.
  const struct {
    QString text;
    int atLeastMs;
    int atMostMs;
  } kCases[] = {
      {QStringLiteral("✅ 전송 완료"), 1'500, 3'000},
      {QStringLiteral("⚠️ 안 됨"), 6'000, 6'000},
      {QString(60, QChar(u'가')), 5'000, 6'000},
      {QString(1'000, QChar('x')), 10'000, 10'000},
  };
  for (const auto& c : kCases) {
    const int shown = ToastOverlay::readingTimeMs(c.text);
    EXPECT_GE(shown, c.atLeastMs) << c.text.left(20).toStdString();
    EXPECT_LE(shown, c.atMostMs) << c.text.left(20).toStdString();
  }
}

TEST(PinShake, StartsAndEndsAtRestAndStaysWithinTenPixels) {
  EXPECT_DOUBLE_EQ(PinEntryPanel::shakeOffset(0), 0);
  EXPECT_NEAR(PinEntryPanel::shakeOffset(1), 0, 1e-9);
  // The swing fades as it goes: at an eighth of the way it stands at 10 × (1 - 0.125) = 8.75
  // pixels.
  EXPECT_NEAR(PinEntryPanel::shakeOffset(0.125), 10 * 0.875, 1e-9);
  // Samples the whole run in steps of 0.01, in both directions through the absolute value.
  for (double t = 0; t <= 1; t += 0.01) EXPECT_LE(std::abs(PinEntryPanel::shakeOffset(t)), 10.0);
}

TEST(LetterboxedVideoRect, ContainsThePictureWithItsAspect) {
  struct Case {
    double width, height, aspect;
    QRectF expected;
  };
  // The picture takes the largest size that fits and is centered. In 2000 by 900 it is 900 × 16 /
  // 9 = 1600 wide, with 200 left on each side; in 1600 by 1200 it is 900 high, with 150 above and
  // below. A zero or negative size or aspect gives an empty rectangle, which also avoids dividing
  // by zero.
  const std::vector<Case> cases = {
      {1600, 900, 16.0 / 9.0, QRectF(0, 0, 1600, 900)},
      {2000, 900, 16.0 / 9.0, QRectF(200, 0, 1600, 900)},
      {1600, 1200, 16.0 / 9.0, QRectF(0, 150, 1600, 900)},
      {0, 900, 16.0 / 9.0, QRectF()},
      {1600, 900, 0, QRectF()},
      {1600, -1, 1, QRectF()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(computeLetterboxedVideoRect(c.width, c.height, c.aspect), c.expected)
        << c.width << "×" << c.height << " at " << c.aspect;
  }
}

}  // namespace
}  // namespace quorvex::viewer::testing
