#include <gtest/gtest.h>

#include "host/input/input_control_engine.hpp"
#include "host/input/platform/xtest_accessibility_permission.hpp"
#include "host/input/platform/xtest_input_event_poster.hpp"
#include "tests/host/input/control_intake.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/x11_input_observer.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/fixtures/fake_input_source_service.hpp"

namespace quorvex::host {
namespace {

using nlohmann::json;
using testing::XvfbDisplay;

// The scale is the size minus one, so x = 0.25 gives 249.75 and y = 0.5 gives 249.5, and both are
// seen as 250. The far corner is 999,499.
constexpr int kWidth = 1000;
constexpr int kHeight = 500;

class X11InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must be up before anything connects to it by name. A fatal failure in SetUp makes
    // GoogleTest skip the test body, so the tests can use observer and engine without checking
    // them.
    ASSERT_TRUE(xvfb.started()) << xvfb.failure();
    testing::ensureCoreApplication();
    observer = std::make_unique<testing::X11InputObserver>(xvfb.name(), kWidth, kHeight);
    ASSERT_TRUE(observer->connected());
    auto poster = std::make_unique<XTestInputEventPoster>(xvfb.name());
    ASSERT_TRUE(poster->isConnected());
    engine = std::make_unique<InputControlEngine>(
        std::move(poster),
        std::make_unique<testing::FakeInputSourceService>(std::make_shared<testing::FakeInputSourceService::State>()),
        std::make_shared<XTestAccessibilityPermission>());
  }

  // Delivers the whole batch first and collects afterwards, so the result is one list in order of
  // arrival for all the messages.
  std::vector<std::string> send(const std::vector<json>& messages) {
    for (const auto& message : messages) testing::deliverControlMessage(*engine, message, {0, 0, kWidth, kHeight});
    return observer->drain();
  }

  // Declared first so that it is destroyed last: the engine and the observer go away while the
  // display they are connected to still exists.
  XvfbDisplay xvfb{{kWidth, kHeight, 24}};
  std::unique_ptr<testing::X11InputObserver> observer;
  std::unique_ptr<InputControlEngine> engine;
};

// The shift field of a message becomes a real Shift_L press before the b. For KeyC no extra
// Control press appears, because ControlLeft is already held, and after its release Return arrives
// without a modifier.
TEST_F(X11InputTest, KeysArriveWithTheirModifiers) {
  const auto seen = send({
      {{"type", "key"}, {"code", "KeyA"}, {"action", "tap"}},
      {{"type", "key"}, {"code", "KeyB"}, {"action", "tap"}, {"shift", true}},
      {{"type", "key"}, {"code", "ControlLeft"}, {"action", "down"}},
      {{"type", "key"}, {"code", "KeyC"}, {"action", "tap"}},
      {{"type", "key"}, {"code", "ControlLeft"}, {"action", "up"}},
      {{"type", "key"}, {"code", "Enter"}, {"action", "tap"}},
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"press a", "press Shift_L", "press b shift", "press Control_L",
                                            "press c control", "press Return"}));
}

// Each character arrives as a key press of its own, in order, and capitals and symbols come
// without a separate Shift press. The Hangul syllables are seen as their Unicode code points.
TEST_F(X11InputTest, TextArrivesCharacterByCharacterIncludingHangul) {
  const auto seen = send({{{"type", "text"}, {"text", "Hi 안녕!"}}});
  EXPECT_EQ(seen, (std::vector<std::string>{"press H", "press i", "press space", "press U+C548", "press U+B155",
                                            "press exclam"}));
}

// X11 numbers the buttons 1 for left, 2 for middle and 3 for right. Motion is listed here only
// while a button is down, as the drag from 100,50 to 500,100. The ctrl field presses a real
// Control_L before the middle button, and both button events carry it.
TEST_F(X11InputTest, ClicksDragsAndButtons) {
  const auto seen = send({
      {{"type", "mouse"}, {"action", "click"}, {"x", 0.25}, {"y", 0.5}},
      {{"type", "mouse"}, {"action", "down"}, {"x", 0.1}, {"y", 0.1}},
      {{"type", "mouse"}, {"action", "drag"}, {"x", 0.5}, {"y", 0.2}},
      {{"type", "mouse"}, {"action", "up"}, {"x", 0.5}, {"y", 0.2}},
      {{"type", "mouse"}, {"action", "click"}, {"button", "right"}, {"x", 1}, {"y", 1}},
      {{"type", "mouse"}, {"action", "click"}, {"button", "middle"}, {"ctrl", true}, {"x", 0}, {"y", 0}},
  });
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "button 1 down at 250,250", "button 1 up at 250,250",
                      "button 1 down at 100,50", "drag to 500,100", "button 1 up at 500,100",
                      "button 3 down at 999,499", "button 3 up at 999,499", "press Control_L",
                      "button 2 down at 0,0 control", "button 2 up at 0,0 control"}));
}

// X11 has no scroll event in its core protocol, so each wheel step is a press and release of a
// button: 4 up, 5 down, 7 right. Two lines up give two pairs on button 4, a dx of -1 gives one
// pair on button 7, and -80 pixels come out as two steps down.
TEST_F(X11InputTest, ScrollBecomesWheelButtons) {
  const auto seen = send({
      {{"type", "scroll"}, {"dy", 2}, {"isPixel", false}, {"x", 0.5}, {"y", 0.5}},
      {{"type", "scroll"}, {"dx", -1}, {"isPixel", false}, {"x", 0.5}, {"y", 0.5}},
      {{"type", "scroll"}, {"dy", -80}, {"x", 0.5}, {"y", 0.5}},
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"button 4 down at 500,250", "button 4 up at 500,250",
                                            "button 4 down at 500,250", "button 4 up at 500,250",
                                            "button 7 down at 500,250", "button 7 up at 500,250",
                                            "button 5 down at 500,250", "button 5 up at 500,250",
                                            "button 5 down at 500,250", "button 5 up at 500,250"}));
}

TEST_F(X11InputTest, KeysOfEveryGroupArriveAsTheirKeysyms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Escape", "press Escape"},    {"KeyB", "press b"},          {"Digit6", "press 6"},
      {"Backquote", "press grave"},  {"Minus", "press minus"},     {"F5", "press F5"},
      {"Delete", "press Delete"},    {"PageDown", "press Next"},   {"ArrowUp", "press Up"},
      {"Numpad8", "press KP_Up"},    {"NumpadAdd", "press KP_Add"}, {"Backspace", "press BackSpace"},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(send({{{"type", "key"}, {"code", code}, {"action", "tap"}}}), std::vector<std::string>{expected})
        << code;
  }
}

// Each macro is a chord as the desktop sees it: the modifiers go down first, then the key
// arrives with them held.
TEST_F(X11InputTest, MacrosArriveAsTheirChords) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"copy", {"press Control_L", "press c control"}},
      {"paste", {"press Control_L", "press v control"}},
      {"cut", {"press Control_L", "press x control"}},
      {"undo", {"press Control_L", "press z control"}},
      {"select_all", {"press Control_L", "press a control"}},
      {"task_manager", {"press Alt_L", "press Control_L alt", "press Delete control alt"}},
      {"ctrl_alt_del", {"press Alt_L", "press Control_L alt", "press Delete control alt"}},
      {"win_start", {"press Super_L"}},
      {"spotlight", {"press Super_L"}},
      {"app_switch", {"press Alt_L", "press Tab alt"}},
      {"alt_tab", {"press Alt_L", "press Tab alt"}},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(send({{{"type", "macro"}, {"name", name}}}), expected) << name;
  }
  EXPECT_EQ(send({{{"type", "macro"}, {"name", "unknown"}}}), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex::host
