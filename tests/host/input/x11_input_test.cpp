#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/input/input_control_engine.hpp"
#include "host/input/platform/xtest_accessibility_permission.hpp"
#include "host/input/platform/xtest_input_event_poster.hpp"
#include "tests/host/input/control_intake.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/fixtures/fake_input_source_service.hpp"

// Xlib's macros (Bool, Status, CursorShape) clash with Qt: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace quorvex::host {
namespace {

using nlohmann::json;
using testing::XvfbDisplay;

constexpr int kWidth = 1000;
constexpr int kHeight = 500;

// A focused window over the whole screen that records what arrives, the way an app sees it.
class InputObserverWindow {
 public:
  struct Seen {
    std::string what;  // "press 'a' shift", "button 1 down at 250,250", ...
  };

  explicit InputObserverWindow(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XEvent event;
    XWindowEvent(display_, window_, ExposureMask, &event);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~InputObserverWindow() { XCloseDisplay(display_); }

  // Everything that arrived until the stream stays quiet for a moment.
  std::vector<std::string> drain() {
    std::vector<std::string> seen;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(150)) {
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      quietSince = std::chrono::steady_clock::now();
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
      } else if (event.type == KeyPress) {
        seen.push_back("press " + keyName(event.xkey) + modifiers(event.xkey.state));
      } else if (event.type == ButtonPress || event.type == ButtonRelease) {
        lastPointer_ = {event.xbutton.x_root, event.xbutton.y_root};
        seen.push_back("button " + std::to_string(event.xbutton.button) + (event.type == ButtonPress ? " down" : " up") +
                       " at " + std::to_string(event.xbutton.x_root) + "," + std::to_string(event.xbutton.y_root) +
                       modifiers(event.xbutton.state));
      } else if (event.type == MotionNotify && (event.xmotion.state & Button1Mask) != 0 &&
                 lastPointer_ != std::pair{event.xmotion.x_root, event.xmotion.y_root}) {
        lastPointer_ = {event.xmotion.x_root, event.xmotion.y_root};
        seen.push_back("drag to " + std::to_string(event.xmotion.x_root) + "," + std::to_string(event.xmotion.y_root));
      }
    }
    return seen;
  }

 private:
  static std::string keyName(XKeyEvent& key) {
    const KeySym keysym = XLookupKeysym(&key, 0);
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return "U+" + hex(keysym - 0x01000000);
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? name : "?";
  }
  static std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04lX", value);
    return text;
  }
  static std::string modifiers(unsigned state) {
    std::string text;
    if (state & ShiftMask) text += " shift";
    if (state & ControlMask) text += " control";
    if (state & Mod1Mask) text += " alt";
    if (state & Mod4Mask) text += " super";
    return text;
  }

  Display* display_;
  Window window_;
  std::pair<int, int> lastPointer_{-1, -1};
};

class X11InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.started()) << xvfb.failure();
    testing::ensureCoreApplication();
    observer = std::make_unique<InputObserverWindow>(xvfb.name());
    auto poster = std::make_unique<XTestInputEventPoster>(xvfb.name());
    ASSERT_TRUE(poster->isConnected());
    engine = std::make_unique<InputControlEngine>(
        std::move(poster),
        std::make_unique<testing::FakeInputSourceService>(std::make_shared<testing::FakeInputSourceService::State>()),
        std::make_shared<XTestAccessibilityPermission>());
  }

  std::vector<std::string> send(const std::vector<json>& messages) {
    for (const auto& message : messages) testing::deliverControlMessage(*engine, message, {0, 0, kWidth, kHeight});
    return observer->drain();
  }

  XvfbDisplay xvfb{{kWidth, kHeight, 24}};
  std::unique_ptr<InputObserverWindow> observer;
  std::unique_ptr<InputControlEngine> engine;
};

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

TEST_F(X11InputTest, TextArrivesCharacterByCharacterIncludingHangul) {
  const auto seen = send({{{"type", "text"}, {"text", "Hi 안녕!"}}});
  EXPECT_EQ(seen, (std::vector<std::string>{"press H", "press i", "press space", "press U+C548", "press U+B155",
                                            "press exclam"}));
}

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

TEST_F(X11InputTest, MacrosAreLinuxChords) {
  const auto seen = send({
      {{"type", "macro"}, {"name", "copy"}},
      {{"type", "macro"}, {"name", "alt_tab"}},
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"press Control_L", "press c control", "press Alt_L", "press Tab alt"}));
}

}  // namespace
}  // namespace quorvex::host
