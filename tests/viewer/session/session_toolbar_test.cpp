/*
 * Tests the toolbar, its menus and the text bar on the real screen, with clicks and keys going in
 * as Qt events and the results read from the widgets and the sent control messages. The fixture
 * opens the screen in a played window and unlocks it with a chosen pin_ok. What goes over the
 * window channel is waited for, while view model calls and sent messages are checked at once. Some
 * tests also save screenshots, which no check depends on.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "tests/viewer/session/session_screen_fixture.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"
#include "viewer/app/screens/session/remote_text_bar.hpp"
#include "viewer/app/screens/session/session_toolbar.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::viewer::testing {
namespace {

namespace to_app = desktop_window::to_application;

// The screen with one of the toolbar's menus open, as a person sees it: the menu is a
// window of its own, drawn here under its chip (kept inside the screen).
void saveScreenshotWithMenu(QWidget& screen, QMenu& menu, QWidget& chip, const char* name) {
  const QByteArray dir = qgetenv("QUORVEX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QPixmap shot = screen.grab();
  const QPixmap popup = menu.grab();
  QPoint at = chip.mapTo(&screen, QPoint(0, chip.height() + 2));
  // Keeps the right end of the menu 4 px inside the screen: with a screen 1100 wide and a menu 300
  // wide, x is at most 796.
  at.setX(std::min(at.x(), screen.width() - popup.width() - 4));
  QPainter painter(&shot);
  painter.drawPixmap(at, popup);
  // Painting has to end before the pixmap is saved, so that the menu is part of the picture.
  painter.end();
  QDir().mkpath(QString::fromUtf8(dir));
  shot.save(QString::fromUtf8(dir) + "/" + name);
}

// Adds helpers for reaching the toolbar's buttons and menus by name or label, and for sending
// mouse events straight to the canvas.
class SessionToolbarTest : public RemoteSessionScreenInWindowTest {
 protected:
  // `pinOk` as the host unlocks with it.
  void openUnlocked(Json pinOk = Json{{"type", "pin_ok"}, {"platform", "linux"}, {"logicalWidth", 1920},
                                      {"logicalHeight", 1080}}) {
    openScreen(&bridge);
    // A picture of the host's desktop on the canvas, for the screenshots.
    link_->frame = std::make_shared<SolidFrame>(192, 108, 0xd0, 0x6f, 0x2f);
    // The order is that of a real connection: answer, PIN challenge, acceptance. The session
    // unlocks only at the last of them.
    acceptAnswer();
    link_->deliver(challenge());
    link_->deliver(pinOk);
    ASSERT_TRUE(vm().unlocked());
    // The window hears of the active canvas over the channel, a little after unlocking. Waiting
    // here gives each test the same starting point: the canvas has the keyboard.
    ASSERT_TRUE(waitUntil([&] { return !canvasActive.empty() && canvasActive.back(); }, 2s));
  }

  // Looks at the last recorded call, so earlier ones do not matter. It returns true at once if the
  // value is already there, and false after two seconds.
  bool canvasActiveSettlesAt(bool active) {
    return waitUntil([&] { return !canvasActive.empty() && canvasActive.back() == active; }, 2s);
  }

  // Gives null for an unknown name, and callers dereference the result directly, so the name has
  // to match the widget's object name.
  QPushButton* button(const char* name) const { return screen->findChild<QPushButton*>(name); }

  // Opens a chip's menu and answers the labels of its entries (dividers as "-").
  std::vector<std::string> openMenu(QMenu* menu, QPushButton* chip) {
    // popup returns at once, where exec would block the test until the menu closed.
    menu->popup(chip->mapToGlobal(QPoint(0, chip->height())));
    EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }, 2s));
    std::vector<std::string> labels;
    for (QAction* action : menu->actions()) labels.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return labels;
  }

  // The label must match exactly, emoji and shortcut included; otherwise the result is null.
  QAction* entry(QMenu* menu, const QString& label) const {
    for (QAction* action : menu->actions()) {
      if (action->text() == label) return action;
    }
    return nullptr;
  }

  // Qt wants two button values: the one that caused the event and those still down after it. A
  // left press passes LeftButton twice, its release LeftButton and NoButton, a plain move NoButton
  // twice.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    auto& canvas = screen->canvas();
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
  }
};

TEST_F(SessionToolbarTest, ChipsTitleAndButtonsOfAnUnlockedLinuxHost) {
  openUnlocked();
  // The pong returns a time stamp 23 ms before the test's clock, which gives the 23ms in the
  // title.
  link_->deliver(Json{{"type", "pong"}, {"ts", now - 23}});
  QApplication::processEvents();
  auto* title = screen->findChild<QLabel*>("sessionTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("서재 PC · 1920×1080 · 23ms · 10:00"));
  EXPECT_EQ(button("imeChip")->text(), QStringLiteral("ENG 🇺🇸"));
  EXPECT_EQ(button("imeChip")->toolTip(), QStringLiteral("원격 한/영 전환 (단축키: CapsLock 또는 Ctrl+Space)"));
  EXPECT_TRUE(button("displayChip")->isVisible()) << "a Linux host switches display presets";
  EXPECT_EQ(button("displayChip")->text(), QStringLiteral("원본 디스플레이 유지"));
  EXPECT_EQ(button("qualityChip")->text(), QStringLiteral("선명 · 60fps"));
  EXPECT_EQ(button("qualityChip")->toolTip(), QStringLiteral("화질 및 프레임 레이트 설정"));
  EXPECT_EQ(button("controlChip")->text(), QStringLiteral("제어·설정"));
  EXPECT_EQ(button("fullScreen")->text(), QStringLiteral("전체화면"));
  EXPECT_EQ(button("hangup")->text(), QStringLiteral("연결 종료"));
  EXPECT_TRUE(screen->toolbar().livePulseRunning()) << "the live dot does not pulse while unlocked";
  saveScreenshot(*screen, "viewer-session-toolbar.png");

  // The chip changes its label on the click itself, without a report from the host, as the view
  // model flips at once for a Linux host.
  button("imeChip")->click();
  EXPECT_EQ(sentControl("toggle_ime").size(), 1u);
  EXPECT_EQ(button("imeChip")->text(), QStringLiteral("한글 🇰🇷"));

  button("fullScreen")->click();
  // The request travels over the channel, so it has to be waited for. The label changes only when
  // the window reports full screen, not on the click.
  ASSERT_TRUE(waitUntil([&] { return fullScreenToggles == 1; }, 2s)) << "the window was not asked for full screen";
  fromWindow(to_app::kOnFullScreenChanged, true);
  EXPECT_EQ(button("fullScreen")->text(), QStringLiteral("창모드"));
}

// The chip is filled on a tick from the link's path statistics: hidden before the first reading,
// then a plain rate, then a warning with an explanation.
TEST_F(SessionToolbarTest, NetworkChipShowsTheIncomingRateAndWarnsOfASlowPath) {
  openUnlocked();
  auto* chip = screen->findChild<QLabel*>("networkChip");
  ASSERT_NE(chip, nullptr);
  EXPECT_FALSE(chip->isVisible()) << "the rate shows before the first reading";

  // The rate is in bits per second: 2'400'000 is shown as 2.4 Mbit/s.
  link_->path = {2'400'000, 0.0, false};
  vm().onTick();
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->text(), QStringLiteral("2.4 Mbit/s"));
  EXPECT_TRUE(chip->toolTip().isEmpty());
  EXPECT_FALSE(chip->property("slow").toBool());

  link_->path = {1'200'000, 8.0, true};
  link_->deliver(Json{{"type", "pong"}, {"ts", now - 31}});
  // Setting the statistics changes nothing by itself; the chip follows on the next tick.
  vm().onTick();
  EXPECT_EQ(chip->text(), QStringLiteral("네트워크 느림 · 1.2 Mbit/s"));
  EXPECT_EQ(chip->toolTip(), QStringLiteral("연결이 느려 화질과 프레임 수를 낮춰 보내고 있습니다"));
  EXPECT_TRUE(chip->property("slow").toBool()) << "a slow path is not drawn as a warning";
  QApplication::processEvents();
  // The warning text is longer than the plain rate, so the layout must give the chip more room
  // than it had before.
  EXPECT_GE(chip->width(), chip->sizeHint().width()) << "the chip's text is cut off";
  saveScreenshot(*screen, "viewer-session-network-slow.png");
}

// The screen is open but there has been no answer, challenge or PIN, so controls that act on the
// host must not be offered, while leaving has to stay possible.
TEST_F(SessionToolbarTest, BeforeUnlockingOnlyTheTitleAndTheWayOutShow) {
  openScreen(&bridge);
  QApplication::processEvents();
  EXPECT_FALSE(screen->toolbar().livePulseRunning());
  for (const char* name : {"imeChip", "sendFiles", "displayChip", "qualityChip", "controlChip", "fullScreen"}) {
    EXPECT_FALSE(button(name)->isVisible()) << name << " shows before the PIN";
  }
  EXPECT_FALSE(screen->findChild<QLabel*>("networkChip")->isVisible()) << "the rate shows before the PIN";
  EXPECT_TRUE(button("hangup")->isVisible());
  EXPECT_TRUE(button("backToDevices")->isVisible());
}

TEST_F(SessionToolbarTest, AWindowsHostHasNoDisplayChip) {
  // Has to be set before the session opens, which happens inside openUnlocked.
  host.platform = "windows";
  openUnlocked();
  EXPECT_FALSE(button("displayChip")->isVisible());
  EXPECT_TRUE(button("qualityChip")->isVisible());
}

TEST_F(SessionToolbarTest, DisplayMenuListsThePresetsAndSendsTheChoice) {
  // This pin_ok brings its own preset list. The third entry has an id but no title, to show that
  // the menu then falls back to the id as the label.
  openUnlocked(Json{{"type", "pin_ok"},
                    {"logicalWidth", 1920},
                    {"logicalHeight", 1080},
                    {"activePresetId", "fhd_1x"},
                    {"presets", Json::array({{{"id", "native"}, {"title", "원본 디스플레이 유지"}},
                                             {{"id", "fhd_1x"}, {"title", "FHD 경량 (1920×1080 일반)"}},
                                             {{"id", "hd_720"}}})}});
  // The chip shows a shortened title: "FHD 경량 (1920×1080 일반)" loses its part in brackets.
  EXPECT_EQ(button("displayChip")->text(), QStringLiteral("FHD 경량"));
  SessionToolbar& toolbar = screen->toolbar();
  const auto labels = openMenu(toolbar.displayMenu(), button("displayChip"));
  EXPECT_EQ(labels, (std::vector<std::string>{"원본 디스플레이 유지", "FHD 경량 (1920×1080 일반)", "hd_720"}));
  // The check mark follows activePresetId from the host's message, not a choice made in this
  // viewer.
  EXPECT_TRUE(entry(toolbar.displayMenu(), QStringLiteral("FHD 경량 (1920×1080 일반)"))->isChecked());
  EXPECT_TRUE(vm().toolbar().menuOpen());
  EXPECT_TRUE(canvasActiveSettlesAt(false)) << "the canvas kept the keyboard while a menu was open";
  saveScreenshotWithMenu(*screen, *toolbar.displayMenu(), *button("displayChip"), "viewer-session-display-menu.png");

  // Triggering an action from code does not close the menu, unlike a click by a person, so it is
  // hidden by hand on the next line.
  entry(toolbar.displayMenu(), QStringLiteral("hd_720"))->trigger();
  toolbar.displayMenu()->hide();
  ASSERT_TRUE(waitUntil([&] { return !vm().toolbar().menuOpen(); }, 2s));
  EXPECT_EQ(sentControl("set_display_preset").back()["presetId"], "hd_720");
  // The host refuses a preset its X server cannot make.
  link_->deliver(Json{{"type", "preset_error"}, {"error", "hd_720 preset is not available on this display"}});
  // The host names an active preset that is not in its list. The chip then shows a general label
  // instead of an empty or outdated one.
  link_->deliver(Json{{"type", "display_info"}, {"logicalWidth", 1920}, {"logicalHeight", 1080}, {"activePresetId", "gone"}});
  QApplication::processEvents();
  EXPECT_EQ(button("displayChip")->text(), QStringLiteral("원본 해상도"));
}

TEST_F(SessionToolbarTest, QualityMenuChecksTheProfileAndSendsIt) {
  openUnlocked();
  SessionToolbar& toolbar = screen->toolbar();
  const auto labels = openMenu(toolbar.qualityMenu(), button("qualityChip"));
  // The entries are compared as a whole list, so their order is checked along with their names.
  EXPECT_EQ(labels, (std::vector<std::string>{"선명 · 60fps", "균형 · 60fps", "선명 · 30fps", "절약 · 30fps"}));
  EXPECT_TRUE(entry(toolbar.qualityMenu(), QStringLiteral("선명 · 60fps"))->isChecked());
  saveScreenshotWithMenu(*screen, *toolbar.qualityMenu(), *button("qualityChip"), "viewer-session-quality-menu.png");
  // Hidden before the entry is triggered, which is the other order from the display menu test: a
  // choice has to work either way.
  toolbar.qualityMenu()->hide();
  entry(toolbar.qualityMenu(), QStringLiteral("절약 · 30fps"))->trigger();
  // The eco profile's limit of 4000 proves that the entry is tied to the right profile and not
  // just to the right label.
  EXPECT_EQ(sentControl("set_quality").back()["maxBitrateKbps"], 4000);
  EXPECT_EQ(button("qualityChip")->text(), QStringLiteral("절약 · 30fps"));
  EXPECT_FALSE(vm().toolbar().menuOpen());
  EXPECT_TRUE(canvasActiveSettlesAt(true)) << "the canvas did not get the keyboard back";
}

// Goes through the entries of the control menu one after another and then uses the text bar that
// the last one opens. The menu is reopened for each choice, and its labels are those for a Linux
// host.
TEST_F(SessionToolbarTest, ControlMenuShortcutsSwitchesAndTheTextBar) {
  openUnlocked();
  SessionToolbar& toolbar = screen->toolbar();
  QMenu* menu = toolbar.controlMenu();
  const auto labels = openMenu(menu, button("controlChip"));
  EXPECT_EQ(labels, (std::vector<std::string>{"🔍 원격 활동 보기 (Super)", "🛠️ 원격 시스템 모니터 (Ctrl+Alt+Del)",
                                              "🗂️ 원격 창 전환 (Alt+Tab)", "-", "클립보드 양방향 자동 동기화",
                                              "Super+Space로 원격 한/영 전환", "원격 마우스 커서 모양 직접 표시",
                                              "하단 텍스트 직접 입력바 표시"}))
      << "the Command-to-Control switch is for Mac viewers only";
  // These two starting states give the switches below their meaning: triggering the clipboard
  // entry once turns it off, triggering the text bar entry once brings the bar up.
  EXPECT_TRUE(entry(menu, QStringLiteral("클립보드 양방향 자동 동기화"))->isChecked());
  EXPECT_FALSE(entry(menu, QStringLiteral("하단 텍스트 직접 입력바 표시"))->isChecked());
  saveScreenshotWithMenu(*screen, *menu, *button("controlChip"), "viewer-session-control-menu.png");

  // Pairs an entry's label with a check that runs right after the entry is triggered.
  struct Choice {
    const char* label;
    std::function<void()> check;
  };
  // The first three entries send macros; the other three flip a switch. The last of them shows as
  // a fresh set_quality message, because the cursor setting travels with the quality.
  const std::vector<Choice> choices = {
      {"🔍 원격 활동 보기 (Super)", [&] { EXPECT_EQ(sentControl("macro").back()["name"], "win_start"); }},
      {"🛠️ 원격 시스템 모니터 (Ctrl+Alt+Del)", [&] { EXPECT_EQ(sentControl("macro").back()["name"], "task_manager"); }},
      {"🗂️ 원격 창 전환 (Alt+Tab)", [&] { EXPECT_EQ(sentControl("macro").back()["name"], "app_switch"); }},
      {"클립보드 양방향 자동 동기화", [&] { EXPECT_FALSE(vm().transfers().clipboardSyncEnabled()); }},
      {"Super+Space로 원격 한/영 전환", [&] { EXPECT_FALSE(vm().toolbar().cmdSpaceTogglesKorean()); }},
      {"원격 마우스 커서 모양 직접 표시", [&] { EXPECT_EQ(sentControl("set_quality").back()["showsCursor"], true); }},
  };
  for (const Choice& choice : choices) {
    openMenu(menu, button("controlChip"));
    menu->hide();
    entry(menu, QString::fromUtf8(choice.label))->trigger();
    choice.check();
    // The menu has to count as closed before the next round opens it again, or that round would
    // start from the wrong state.
    ASSERT_TRUE(waitUntil([&] { return !vm().toolbar().menuOpen(); }, 2s)) << choice.label;
  }

  // The text bar: it takes the keyboard, sends its text on Enter and gives the keyboard back.
  openMenu(menu, button("controlChip"));
  menu->hide();
  entry(menu, QStringLiteral("하단 텍스트 직접 입력바 표시"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return !vm().toolbar().menuOpen(); }, 2s));
  RemoteTextBar& bar = screen->textBar();
  // The window's focus widget: the closed menu leaves no window active under the offscreen
  // platform, but the field is what gets the keys once the window is active again.
  ASSERT_TRUE(waitUntil([&] { return bar.isVisible() && screen->focusWidget() == bar.field(); }, 2s))
      << "the text bar did not take the keyboard";
  EXPECT_TRUE(canvasActiveSettlesAt(false));
  // Compared with the maximum only, since the bar may be narrower on a small screen.
  EXPECT_LE(bar.width(), RemoteTextBar::kMaxWidth);
  EXPECT_EQ(bar.field()->placeholderText(), QStringLiteral("한글·영문 텍스트 연속 입력 (Enter 시 즉시 원격 입력)..."));
  saveScreenshot(*screen, "viewer-session-text-bar.png");
  // Return in the empty field sends no message and leaves the bar open, so the test can go on
  // typing into it.
  sendKey(bar.field(), Qt::Key_Return);
  EXPECT_TRUE(sentControl("text").empty()) << "an empty field sent text";
  bar.field()->setText(QStringLiteral("안녕하세요 Quorvex"));
  sendKey(bar.field(), Qt::Key_Return);
  ASSERT_EQ(sentControl("text").size(), 1u);
  EXPECT_EQ(sentControl("text")[0]["text"], "안녕하세요 Quorvex");
  // The field is emptied after sending, while the bar stays, ready for the next text.
  EXPECT_TRUE(bar.field()->text().isEmpty());
  bar.findChild<QToolButton*>("textBarClose")->click();
  EXPECT_FALSE(bar.isVisible());
  // Closing the bar with its button gives the keyboard back to the canvas, just as a press on the
  // canvas does.
  EXPECT_TRUE(canvasActiveSettlesAt(true));
}

TEST_F(SessionToolbarTest, WindowKeysAndShortcutsReachTheHost) {
  openUnlocked();
  // The window leaves out the modifiers that are not held. The message to the host must still
  // carry each of them, with false for the missing ones, and a repeat field as well.
  fromWindow(to_app::kOnNativeKeyEvent,
             QVariantMap{{"action", "down"}, {"code", "KeyQ"}, {"keyCode", 12}, {"ctrl", true}});
  ASSERT_EQ(sentControl("key").size(), 1u);
  EXPECT_EQ(sentControl("key")[0], Json({{"type", "key"},
                                         {"action", "down"},
                                         {"code", "KeyQ"},
                                         {"keyCode", 12},
                                         {"repeat", false},
                                         {"ctrl", true},
                                         {"alt", false},
                                         {"shift", false},
                                         {"meta", false}}));
  // An intercepted input method key arrives as a request of its own and becomes a toggle, and the
  // Spotlight request becomes the win_start macro, without a key message to forward.
  fromWindow(to_app::kOnLocalImeIntercepted);
  EXPECT_EQ(sentControl("toggle_ime").size(), 1u);
  fromWindow(to_app::kOnTriggerSpotlight);
  EXPECT_EQ(sentControl("macro").back()["name"], "win_start");
}

TEST_F(SessionToolbarTest, CanvasClicksReachTheHostAtThePicturesPosition) {
  openUnlocked();
  auto& canvas = screen->canvas();
  // The canvas need not have the picture's shape, so the target is worked out from the picture's
  // rectangle. Taking shares of the whole canvas would be off by the width of the bars.
  const QRectF picture = computeLetterboxedVideoRect(canvas.width(), canvas.height(), vm().remoteAspect());
  // A quarter across and three quarters down: unequal shares, so swapped axes or a flipped y would
  // show.
  const QPointF quarter(picture.left() + picture.width() / 4, picture.top() + picture.height() * 3 / 4);
  // Qt reports a double click as press, release, double-click, release, with no second press
  // event. Four messages must come out, the third being a press with a click count of 2.
  mouse(QEvent::MouseButtonPress, quarter, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, quarter, Qt::LeftButton, Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, quarter, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, quarter, Qt::LeftButton, Qt::NoButton);
  const auto clicks = sentControl("mouse");
  ASSERT_EQ(clicks.size(), 4u);
  EXPECT_NEAR(clicks[0]["x"].get<double>(), 0.25, 1e-6);
  EXPECT_NEAR(clicks[0]["y"].get<double>(), 0.75, 1e-6);
  EXPECT_EQ(clicks[2]["action"], "down");
  EXPECT_EQ(clicks[2]["clicks"], 2) << "Qt's double-click event is the second press";

  // One wheel notch is 120 in Qt's angle units, and it arrives as 40 for the host with its sign
  // kept. The pixel delta is left empty, as with an ordinary mouse wheel.
  QWheelEvent wheel(quarter, canvas.mapToGlobal(quarter), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas, &wheel);
  ASSERT_EQ(sentControl("scroll").size(), 1u);
  EXPECT_EQ(sentControl("scroll")[0]["dy"], -40.0) << "a notch towards the user scrolls down";
}

// Checks the real position of the toolbar where the view model test checks only the flag. Each
// move is an animation, so the end position is waited for.
TEST_F(SessionToolbarTest, FullScreenToolbarSlidesAwayAndBack) {
  openUnlocked();
  fromWindow(to_app::kOnFullScreenChanged, true);
  SessionToolbar& toolbar = screen->toolbar();
  // Rounded up to whole pixels before the sign is turned, so the expected position matches a
  // widget's integer y and the hidden share is not cut short.
  const int hiddenY = -int(std::ceil(SessionToolbar::kHeight * RemoteSessionScreen::kToolbarHiddenShare));
  ASSERT_TRUE(waitUntil([&] { return toolbar.y() == hiddenY; }, 2s)) << "the toolbar stayed over the picture";
  // In full screen the toolbar floats over the picture, so the canvas starts at 0 even though the
  // toolbar can come back.
  EXPECT_EQ(screen->canvas().mapTo(screen.get(), QPoint(0, 0)).y(), 0) << "the picture does not reach the top";
  // A height of 10 is within the 14 px that reveal the toolbar, and 300 further down is well below
  // the 62 px where it hides again.
  mouse(QEvent::MouseMove, QPointF(500, 10), Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(waitUntil([&] { return toolbar.y() == 0; }, 2s)) << "the toolbar did not slide in";
  mouse(QEvent::MouseMove, QPointF(500, 300), Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(waitUntil([&] { return toolbar.y() == hiddenY; }, 2s));
  fromWindow(to_app::kOnFullScreenChanged, false);
  ASSERT_TRUE(waitUntil([&] { return toolbar.y() == 0; }, 2s));
  // Back in a window the toolbar takes up its own space, so the canvas starts right below it.
  EXPECT_EQ(screen->canvas().mapTo(screen.get(), QPoint(0, 0)).y(), SessionToolbar::kHeight);
}

}  // namespace
}  // namespace quorvex::viewer::testing
