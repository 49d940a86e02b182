/*
 * Drives the session's view model with pointer, key and toolbar calls and checks the control
 * messages that come out, without a widget on screen. Most tests open a session, unlock it, act,
 * and then read the sent JSON by its type; messages from the host go in through the fake link. The
 * fake window and the collected toasts show what the session asks of its surroundings. Two tests
 * stand apart: one checks a pure table of platform rules, the other which part of the model
 * signals a change.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/protocol/device_platform.hpp"
#include "tests/viewer/session/session_view_model_fixture.hpp"
#include "viewer/app/screens/session/session_platform_rules.hpp"

namespace quorvex::viewer::testing {
namespace {

// Positions on this canvas turn straight into shares of the picture: {800, 450} is 0.5 of both
// sides, with no bars to subtract.
const QSizeF kCanvas(1600, 900);  // 16:9 like the host's 1920×1080: the picture fills it

// Only meta varies between callers; fields not set here keep the event's defaults.
NativeDesktopKeyEvent keyA(bool meta = false) {
  NativeDesktopKeyEvent event;
  event.code = QStringLiteral("KeyA");
  event.keyCode = 0;
  event.meta = meta;
  return event;
}

// Takes the session as far as the PIN challenge and then tries each kind of input. The challenge
// matters: the channel is open by then, so only the lock can hold the messages back.
TEST_F(SessionViewModelTest, NothingReachesTheHostBeforeUnlocking) {
  open();
  acceptAnswer();
  link_->deliver(challenge());
  vm().canvasPointerDown({800, 450}, kCanvas, false, false);
  vm().canvasPointerMove({810, 450}, kCanvas, true);
  vm().canvasPointerUp({810, 450}, kCanvas);
  vm().canvasWheel({800, 450}, kCanvas, {0, 40});
  vm().canvasPan({800, 450}, kCanvas, {0, 5});
  vm().handleNativeKeyEvent(keyA());
  vm().toggleRemoteIme();
  vm().sendMacro("win_start");
  // The text bar also tells its caller that nothing was sent, where the other inputs are dropped
  // silently.
  EXPECT_FALSE(vm().submitTextBar(QStringLiteral("hello")));
  for (const char* type : {"mouse", "scroll", "key", "toggle_ime", "macro", "text"}) {
    EXPECT_TRUE(sentControl(type).empty()) << type << " went out while locked";
  }
}

// One press, one drag and one release give exactly three mouse messages, followed by a key and a
// macro.
TEST_F(SessionViewModelTest, UnlockedInputReachesTheHost) {
  open();
  unlock();
  // The first flag makes this a right-button press, as the button name checked below shows.
  vm().canvasPointerDown({800, 450}, kCanvas, true, false);
  now += 20;
  vm().canvasPointerMove({1600, 900}, kCanvas, true);
  vm().canvasPointerUp({1600, 900}, kCanvas);
  const auto mouse = sentControl("mouse");
  // Fatal on purpose: the lines below index the list and would read past its end if a message were
  // missing.
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0]["button"], "right");
  EXPECT_EQ(mouse[0]["x"], 0.5);
  EXPECT_EQ(mouse[1]["action"], "drag");
  EXPECT_EQ(mouse[2]["action"], "up");
  // 1600 of 1600 is 1.0, so the far edge of the picture still belongs to it and a release there is
  // reported.
  EXPECT_EQ(mouse[2]["x"], 1.0);

  vm().handleNativeKeyEvent(keyA(true));
  const auto keys = sentControl("key");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]["code"], "KeyA");
  EXPECT_EQ(keys[0]["meta"], true) << "a Linux viewer's Super key stays Super";

  vm().sendMacro("app_switch");
  ASSERT_EQ(sentControl("macro").size(), 1u);
  EXPECT_EQ(sentControl("macro")[0]["name"], "app_switch");
}

// When the window loses focus, the key and button releases may go to another window. The session
// therefore has to clear its own state and tell the host to let go of everything.
TEST_F(SessionViewModelTest, BlurForgetsHeldModifiersAndReleasesEverything) {
  open();
  unlock();
  NativeDesktopKeyEvent shift;
  shift.code = QStringLiteral("ShiftLeft");
  shift.shift = true;
  // Leaves Shift held: no release event follows in this test, so only the blur can clear it.
  vm().handleNativeKeyEvent(shift);
  vm().canvasPointerDown({800, 450}, kCanvas, false, false);
  vm().handleLocalWindowBlur();
  EXPECT_EQ(sentControl("release_all_keys").size(), 1u);
  EXPECT_EQ(sentControl("release_all_keys")[0], Json({{"type", "release_all_keys"}}));
  EXPECT_FALSE(vm().input().heldButton());
  // The blur already dropped the held button, so this release has no press to end. The count stays
  // at the one message of the press above.
  vm().canvasPointerUp({800, 450}, kCanvas);
  EXPECT_EQ(sentControl("mouse").size(), 1u) << "a release after the blur went out";
  now += 100;
  // A plain move carries the modifier state with it, which is how the forgotten Shift becomes
  // visible in a message.
  vm().canvasPointerMove({700, 450}, kCanvas, false);
  EXPECT_EQ(sentControl("mouse").back()["shift"], false);
}

// For Linux and Windows hosts the indicator changes on the request, before the host answers; for a
// Mac it waits for the host's report. In each case a later ime_state decides.
TEST_F(SessionViewModelTest, RemoteImeToggleFlipsAtOnceExceptForAMac) {
  for (const char* platform : {"linux", "windows", "macos"}) {
    // Set before open, so that the new session starts with this platform. Each round also needs an
    // empty list of sent messages, as the counts below expect one toggle.
    host.platform = platform;
    open();
    unlock();
    const bool before = vm().remoteImeKorean();
    vm().toggleRemoteIme();
    EXPECT_EQ(sentControl("toggle_ime").size(), 1u) << platform;
    EXPECT_EQ(sentControl("toggle_ime")[0], Json({{"type", "toggle_ime"}}));
    // Starting from English, Linux and Windows show Korean here, while macos still shows English.
    const bool flipped = std::string(platform) != "macos";
    EXPECT_EQ(vm().remoteImeKorean(), flipped ? !before : before) << platform;
    link_->deliver(Json{{"type", "ime_state"}, {"isKorean", true}});
    EXPECT_TRUE(vm().remoteImeKorean()) << "the host's report wins";
  }
}

// The toggle has already flipped the indicator when the host reports that it has no Korean source.
// The report must both take the flip back and give the person a reason.
TEST_F(SessionViewModelTest, AHostWithoutAKoreanSourceIsSaidSoAndStaysEnglish) {
  open();
  unlock();
  vm().toggleRemoteIme();
  link_->deliver(Json{{"type", "ime_state"}, {"isKorean", false}, {"koreanAvailable", false}});
  EXPECT_FALSE(vm().remoteImeKorean());
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), QString::fromUtf8(session_texts::kNoKoreanInputSource));
  // Emptied so that the next check sees only what the second report causes. That report lacks
  // koreanAvailable, and a missing field must not count as false.
  toasts.clear();
  link_->deliver(Json{{"type", "ime_state"}, {"isKorean", false}});
  EXPECT_TRUE(toasts.empty()) << "an ordinary report says nothing";
}

// Follows the keyboard from the canvas to the text bar and back. While the bar is open, keys must
// not reach the host as key events, or typed text would arrive twice.
TEST_F(SessionViewModelTest, TheTextBarTakesTheKeyboardAndSendsItsText) {
  open();
  unlock();
  // Drops the calls made while opening and unlocking, so the checks below see only what the text
  // bar caused.
  window.canvasActive.clear();
  vm().toolbar().setTextBarVisible(true);
  EXPECT_FALSE(vm().canvasActive());
  ASSERT_FALSE(window.canvasActive.empty());
  EXPECT_FALSE(window.canvasActive.back()) << "the window kept capturing keys for the canvas";
  vm().handleNativeKeyEvent(keyA());
  EXPECT_TRUE(sentControl("key").empty()) << "a key went to the host while the text bar was open";

  // An empty text is refused with false, and no message goes out.
  EXPECT_FALSE(vm().submitTextBar(QString()));
  EXPECT_TRUE(sentControl("text").empty()) << "an empty text bar sent something";
  // Hangul and Latin letters travel together as one text message, unchanged.
  EXPECT_TRUE(vm().submitTextBar(QStringLiteral("안녕하세요 hello")));
  ASSERT_EQ(sentControl("text").size(), 1u);
  EXPECT_EQ(sentControl("text")[0]["text"], "안녕하세요 hello");

  // A press on the canvas closes the bar and gives the keyboard back.
  vm().canvasPointerDown({800, 450}, kCanvas, false, false);
  EXPECT_FALSE(vm().toolbar().textBarVisible());
  EXPECT_TRUE(window.canvasActive.back());
  // The same event that was held back above now goes out, which proves that the keyboard came back
  // and not just the flag.
  vm().handleNativeKeyEvent(keyA());
  EXPECT_EQ(sentControl("key").size(), 1u);
}

// Uses the same hand-over as the text bar: the last call to the window says who has the keyboard.
TEST_F(SessionViewModelTest, AnOpenMenuTakesTheKeyboardFromTheCanvas) {
  open();
  unlock();
  vm().toolbar().setMenuOpen(true);
  EXPECT_FALSE(window.canvasActive.back());
  vm().toolbar().setMenuOpen(false);
  EXPECT_TRUE(window.canvasActive.back());
}

// Each quality change sends the complete settings rather than the one field that changed, so the
// host needs no memory of earlier messages.
TEST_F(SessionViewModelTest, QualityAndPresetMessages) {
  open();
  unlock();
  vm().toolbar().applyQualityProfile("eco_30");
  auto quality = sentControl("set_quality");
  ASSERT_EQ(quality.size(), 2u);  // the first on unlocking
  EXPECT_EQ(quality.back(), Json({{"type", "set_quality"},
                                  {"fps", 30},
                                  {"maxBitrateKbps", 4000},
                                  {"maxSide", 1440.0},
                                  {"showsCursor", false}}));
  EXPECT_EQ(vm().toolbar().qualityProfileId(), "eco_30");

  vm().toolbar().setShowsRemoteCursor(true);
  quality = sentControl("set_quality");
  ASSERT_EQ(quality.size(), 3u);
  EXPECT_EQ(quality.back()["showsCursor"], true);
  EXPECT_EQ(quality.back()["fps"], 30) << "the cursor switch re-sends the selected profile";

  // An unknown id does not keep the current eco_30: it falls back to crisp_60.
  vm().toolbar().applyQualityProfile("no-such-profile");
  EXPECT_EQ(vm().toolbar().qualityProfileId(), "crisp_60");

  // The preset counts as active as soon as it is requested, before the host has said anything.
  vm().toolbar().applyRemoteDisplayPreset("fhd_1x");
  ASSERT_EQ(sentControl("set_display_preset").size(), 1u);
  EXPECT_EQ(sentControl("set_display_preset")[0], Json({{"type", "set_display_preset"}, {"presetId", "fhd_1x"}}));
  EXPECT_EQ(vm().toolbar().activePresetId(), "fhd_1x");
  // The host's own error text is shown to the person, with a warning sign put in front.
  link_->deliver(Json{{"type", "preset_error"}, {"error", "이 화면에서는 해상도를 바꿀 수 없습니다."}});
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), QStringLiteral("⚠️ 이 화면에서는 해상도를 바꿀 수 없습니다."));
}

// Hiding needs both conditions: the host draws its cursor and the pointer is over the picture.
// Dropping either brings the local cursor back, so the person is never left without one.
TEST_F(SessionViewModelTest, TheLocalCursorHidesOnlyOverTheRemoteOne) {
  open();
  unlock();
  EXPECT_FALSE(vm().hidesLocalCursor()) << "the host draws no cursor yet";
  vm().toolbar().setShowsRemoteCursor(true);
  vm().canvasPointerMove({800, 450}, kCanvas, false);
  EXPECT_TRUE(vm().hidesLocalCursor());
  vm().canvasPointerLeft();
  EXPECT_FALSE(vm().hidesLocalCursor());
  vm().canvasPointerMove({800, 450}, kCanvas, false);
  EXPECT_TRUE(vm().hidesLocalCursor());
  // On a 2400×900 canvas the 16:9 picture is 1600 wide and starts at x = (2400 − 1600) / 2 = 400,
  // so x = 200 lies on the left bar.
  vm().canvasPointerMove({200, 450}, QSizeF(2400, 900), false);  // on the bar beside the picture
  EXPECT_FALSE(vm().hidesLocalCursor());
}

// Walks one session through the rules for revealing the toolbar. It appears at 14 px or less from
// the top and goes below 62 px; in between it keeps its state, so it does not flicker at a single
// border. A hovering pointer or an open menu holds it in place.
TEST_F(SessionViewModelTest, FullScreenToolbarRevealsAtTheTopAndHidesBelow) {
  struct Step {
    const char* what;
    std::function<void(RemoteSessionViewModel&)> act;
    bool revealed;
  };
  // The steps build on each other: each one starts from the state the one before left, so moving
  // or removing a step changes what the later ones should show.
  const std::vector<Step> steps = {
      {"near the top, not in full screen", [](auto& s) { s.canvasPointerMove({800, 5}, kCanvas, false); }, false},
      {"full screen", [](auto& s) { s.toolbar().setFullScreen(true); }, false},
      {"within 14 px of the top", [](auto& s) { s.canvasPointerMove({800, 14}, kCanvas, false); }, true},
      {"between the edges", [](auto& s) { s.canvasPointerMove({800, 62}, kCanvas, false); }, true},
      {"below 62 px", [](auto& s) { s.canvasPointerMove({800, 63}, kCanvas, false); }, false},
      {"onto the toolbar", [](auto& s) { s.toolbar().pointerEntered(); }, true},
      {"a menu opens", [](auto& s) { s.toolbar().setMenuOpen(true); }, true},
      {"down with the menu open", [](auto& s) { s.canvasPointerMove({800, 400}, kCanvas, false); }, true},
      {"off the toolbar with the menu open", [](auto& s) { s.toolbar().pointerLeft(); }, true},
      {"the menu closes", [](auto& s) { s.toolbar().setMenuOpen(false); }, true},
      {"off the toolbar", [](auto& s) { s.toolbar().pointerLeft(); }, false},
      {"back to the top", [](auto& s) { s.canvasPointerMove({800, 0}, kCanvas, false); }, true},
      {"full screen ends", [](auto& s) { s.toolbar().setFullScreen(false); }, false},
  };
  open();
  unlock();
  for (const Step& step : steps) {
    step.act(vm());
    EXPECT_EQ(vm().toolbar().revealed(), step.revealed) << step.what;
  }
  // Full screen has ended and the toolbar is no longer revealed at this point, so the open menu
  // alone must make this true.
  vm().toolbar().setMenuOpen(true);
  EXPECT_TRUE(vm().toolbar().shownInFullScreen()) << "an open menu keeps the toolbar in view";
}

// The model asks the window for its state while opening, so the field is set first. Toggling goes
// out as a request to the window, which the fake only counts.
TEST_F(SessionViewModelTest, FullScreenIsAskedOnOpeningAndToggledThroughTheWindow) {
  window.fullScreen = true;
  open();
  EXPECT_TRUE(vm().toolbar().isFullScreen());
  vm().toolbar().toggleFullScreen();
  EXPECT_EQ(window.fullScreenToggles, 1);
}

// Needs no session: the rules depend only on the two platforms. In the table, display presets are
// missing just for Windows hosts, and the Command-to-Control mapping is offered just when the
// viewer is a Mac and the host is not.
TEST(SessionPlatformRules, OneTableDecidesLabelsAndFeatures) {
  struct Case {
    // The labels follow the host alone: both rows for a Windows host list the same three texts,
    // although their viewers differ.
    std::string_view host;
    std::string_view viewer;
    bool hostIsMac, presets, cmdToCtrl;
    const char* spotlight;
    const char* taskManager;
    const char* appSwitch;
  };
  const std::vector<Case> cases = {
      {kPlatformMacos, kPlatformLinux, true, true, false, "🔍 원격 Spotlight 열기", "🛠️ 원격 강제 종료 창 (⌘⌥Esc)",
       "🗂️ 원격 앱 전환 (⌘Tab)"},
      {kPlatformLinux, kPlatformLinux, false, true, false, "🔍 원격 활동 보기 (Super)",
       "🛠️ 원격 시스템 모니터 (Ctrl+Alt+Del)", "🗂️ 원격 창 전환 (Alt+Tab)"},
      {"windows", kPlatformLinux, false, false, false, "🪟 원격 시작 메뉴 열기", "🛠️ 원격 작업 관리자 (Ctrl+Shift+Esc)",
       "🗂️ 원격 창 전환 (Alt+Tab)"},
      {"windows", kPlatformMacos, false, false, true, "🪟 원격 시작 메뉴 열기", "🛠️ 원격 작업 관리자 (Ctrl+Shift+Esc)",
       "🗂️ 원격 창 전환 (Alt+Tab)"},
      {kPlatformLinux, kPlatformMacos, false, true, true, "🔍 원격 활동 보기 (Super)",
       "🛠️ 원격 시스템 모니터 (Ctrl+Alt+Del)", "🗂️ 원격 창 전환 (Alt+Tab)"},
      {kPlatformMacos, kPlatformMacos, true, true, false, "🔍 원격 Spotlight 열기", "🛠️ 원격 강제 종료 창 (⌘⌥Esc)",
       "🗂️ 원격 앱 전환 (⌘Tab)"},
  };
  for (const Case& c : cases) {
    const SessionPlatformRules rules = sessionPlatformRules(c.host, c.viewer);
    // Names the pair in each failure, since the loop would otherwise not tell which row failed.
    const std::string name = std::string(c.host) + " host, " + std::string(c.viewer) + " viewer";
    EXPECT_EQ(rules.hostIsMac, c.hostIsMac) << name;
    EXPECT_EQ(rules.offersDisplayPresets, c.presets) << name;
    EXPECT_EQ(rules.offersCmdToCtrlMapping, c.cmdToCtrl) << name;
    EXPECT_EQ(rules.spotlightLabel, c.spotlight) << name;
    EXPECT_EQ(rules.taskManagerLabel, c.taskManager) << name;
    EXPECT_EQ(rules.appSwitchLabel, c.appSwitch) << name;
  }
}

// The mapping is off by default on this viewer, so meta passes through as it is. Once switched on,
// the same event arrives with ctrl set and meta cleared.
TEST_F(SessionViewModelTest, ThisLinuxViewerKeepsCommandAsSuperForEveryHost) {
  for (const char* platform : {"linux", "windows"}) {
    host.platform = platform;
    open();
    unlock();
    EXPECT_FALSE(vm().toolbar().mapMacCmdToWinCtrl()) << platform;
    vm().handleNativeKeyEvent(keyA(true));
    EXPECT_EQ(sentControl("key").back()["meta"], true) << platform;
    // Switched on by hand (the switch shows only on a Mac viewer), the mapping applies.
    vm().toolbar().setMapMacCmdToWinCtrl(true);
    // The mapping moves the modifier instead of adding one: the host must see Ctrl+A, not
    // Ctrl+Super+A.
    vm().handleNativeKeyEvent(keyA(true));
    EXPECT_EQ(sentControl("key").back()["meta"], false) << platform;
    EXPECT_EQ(sentControl("key").back()["ctrl"], true) << platform;
  }
}

// Each part of the session reports its own changes: a redraw follows only what changed.
TEST_F(SessionViewModelTest, EachPartReportsOnlyItsOwnChanges) {
  std::map<std::string, int> reports;
  // Makes one counting slot for each signal. The inner lambda copies name, as the parameter is
  // gone by the time a signal fires, and refers to the shared map.
  const auto count = [&](const char* name) { return [&reports, name] { ++reports[name]; }; };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::set<std::string> reporting;
  };
  // Opening comes before the connections, because the parts belong to the opened model and the
  // signals of opening itself are not of interest.
  open();
  QObject::connect(model.get(), &RemoteSessionViewModel::changed, count("session"));
  QObject::connect(model.get(), &RemoteSessionViewModel::ticked, count("tick"));
  QObject::connect(&vm().connection(), &SessionConnection::progressChanged, count("connection"));
  QObject::connect(&vm().pin(), &SessionPinEntry::changed, count("pin"));
  QObject::connect(&vm().toolbar(), &SessionToolbarModel::changed, count("toolbar"));
  QObject::connect(&vm().transfers(), &SessionTransfers::changed, count("transfers"));
  // The steps run in order on one session: the PIN can be typed only after the challenge, and the
  // toolbar reports only once the PIN is accepted.
  const std::vector<Step> steps = {
      {"the host's answer is verified", [&] { acceptAnswer(); }, {"connection"}},
      {"the host asks for the PIN", [&] { link_->deliver(challenge()); }, {"session", "connection", "pin"}},
      {"a digit is typed", [&] { vm().pin().tapDigit(4); }, {"pin"}},
      {"a digit is taken back", [&] { vm().pin().backspace(); }, {"pin"}},
      {"the host accepts the PIN",
       [&] { link_->deliver(Json{{"type", "pin_ok"}, {"platform", "linux"}}); },
       {"session", "connection", "pin", "toolbar"}},
      {"a menu opens", [&] { vm().toolbar().setMenuOpen(true); }, {"toolbar"}},
      {"files hover over the window", [&] { vm().transfers().setDragHovering(true); }, {"transfers"}},
      {"clipboard sync is switched off", [&] { vm().chooseControlMenuEntry("toggle_clipboard"); }, {"transfers"}},
      {"the host switches to Korean",
       [&] { link_->deliver(Json{{"type", "ime_state"}, {"isKorean", true}}); },
       {"session"}},
      {"a second goes by", [&] { vm().onTick(); }, {"tick"}},
  };
  for (const Step& step : steps) {
    // Cleared before each step, so a name in the map means that the part signalled during this
    // step.
    reports.clear();
    step.act();
    std::set<std::string> reported;
    for (const auto& [name, times] : reports) reported.insert(name);
    // Compares names and not counts: a part may signal several times in a step, but a part that is
    // not listed must stay silent.
    EXPECT_EQ(reported, step.reporting) << step.what;
  }
}

}  // namespace
}  // namespace quorvex::viewer::testing
