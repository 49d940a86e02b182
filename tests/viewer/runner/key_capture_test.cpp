// The stream of presses and releases as the window system sends it, turned into what the
// application hears: auto-repeat in both of X11's forms, modifier state after each change,
// Caps Lock once per press, and order kept when a release is held back.
#include "viewer/runner/key_capture.hpp"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariantMap>

#include "common/keyboard/mac_key_codes.hpp"

namespace quorvex::viewer {
namespace {

using namespace keyboard;

constexpr std::uint16_t kA = 0, kB = 11, kQ = 12;

// Records what the capture tells the application as one line per call, in order. A key event
// becomes its action, code and set flags, such as "down KeyA shift"; another method is recorded by
// name alone, without its arguments.
class RecordingWindow : public KeyCaptureDelegate {
 public:
  // Reads engaged at each request, so a test can release or engage the guard between two keys. The
  // second value stays true, which makes Super+Space switch the language.
  InterceptionContext interceptionContext() const override { return {engaged, true}; }
  void sendToApplication(const QString& method, const QVariant& arguments) override {
    if (method != "onNativeKeyEvent") {
      heard.append(method);
      return;
    }
    const QVariantMap key = arguments.toMap();
    QString line = key.value("action").toString() + " " + key.value("code").toString();
    // The loop fixes the order of the flags within a line, and the expected strings must follow
    // it.
    for (const char* flag : {"meta", "ctrl", "alt", "shift", "repeat"}) {
      if (key.value(flag).toBool()) line += QStringLiteral(" ") + flag;
    }
    heard.append(line);
  }
  void toggleFullScreen() override { heard.append("<full screen>"); }

  bool engaged = true;
  QStringList heard;
};

class KeyCaptureTest : public ::testing::Test {
 protected:
  // flagsBefore is the modifier state before this event, so pressing Shift itself is sent with 0.
  // The result tells whether the key was swallowed.
  bool press(std::uint16_t key, std::uint32_t time, std::uint64_t flagsBefore = 0) {
    return capture.handle({true, key, flagsBefore, time, false});
  }
  bool release(std::uint16_t key, std::uint32_t time, std::uint64_t flagsBefore = 0) {
    return capture.handle({false, key, flagsBefore, time, false});
  }

  // Declared first because capture is built with it and calls it.
  RecordingWindow window;
  KeyCapture capture{window};
};

// No release comes between the presses, so the key still counts as held and the second and third
// are repeats.
TEST_F(KeyCaptureTest, DetectableAutoRepeatIsAnotherPressOfAHeldKey) {
  press(kA, 10);
  press(kA, 670);
  press(kA, 700);
  release(kA, 720);
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down KeyA", "down KeyA repeat", "down KeyA repeat", "up KeyA"}));
}

// The release at 670 is held back; the press at 670 cancels it and counts as a repeat. The same
// happens at 700. The release at 730 finds no partner and goes out with the flush.
TEST_F(KeyCaptureTest, AReleaseAndPressWithOneTimeStampIsAnAutoRepeat) {
  press(kA, 10);
  EXPECT_TRUE(release(kA, 670)) << "swallowed at once even though its meaning waits";
  EXPECT_TRUE(capture.holdsRelease());
  press(kA, 670);
  release(kA, 700);
  press(kA, 700);
  release(kA, 730);
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down KeyA", "down KeyA repeat", "down KeyA repeat", "up KeyA"}));
}

// A held release must leave before another key's press, or the application would hear both keys
// down at once. The second flush finds nothing and adds no line.
TEST_F(KeyCaptureTest, AHeldReleaseGoesOutBeforeTheNextKey) {
  press(kA, 10);
  release(kA, 20);
  EXPECT_EQ(window.heard, (QStringList{"down KeyA"})) << "the release waits for the next event or the flush";
  press(kB, 20);  // same time, other key: not a repeat
  release(kB, 30);
  capture.flushHeldRelease();
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down KeyA", "up KeyA", "down KeyB", "up KeyB"}));
}

// Pressing Shift goes in with no flags and comes out as shift; releasing it goes in with the flag
// and comes out without.
TEST_F(KeyCaptureTest, ModifierKeysReportTheStateAfterTheirChange) {
  press(kVirtualKeyShift, 1);
  press(kA, 2, kShiftFlag);
  release(kA, 3, kShiftFlag);
  release(kVirtualKeyShift, 4, kShiftFlag);
  press(kVirtualKeyCommand, 5);
  release(kVirtualKeyCommand, 6, kCommandFlag);
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down ShiftLeft shift", "down KeyA shift", "up KeyA shift", "up ShiftLeft",
                                       "down MetaLeft meta", "up MetaLeft"}));
}

// Both Shift keys share one flag, which stays set after the left one is released. Up or down must
// therefore come from the event and not from the flag. No flush is needed here: modifier releases
// are not held back.
TEST_F(KeyCaptureTest, ReleasingOneOfTwoShiftKeysReportsThatKeyUp) {
  press(kVirtualKeyShift, 1);
  press(kVirtualKeyRightShift, 2, kShiftFlag);
  release(kVirtualKeyShift, 3, kShiftFlag);
  release(kVirtualKeyRightShift, 4, kShiftFlag);
  EXPECT_EQ(window.heard, (QStringList{"down ShiftLeft shift", "down ShiftRight shift", "up ShiftLeft shift",
                                       "up ShiftRight"}));
}

// The press at 600 is dropped, where a letter would be passed on as a repeat.
TEST_F(KeyCaptureTest, ModifiersDoNotRepeat) {
  press(kVirtualKeyControl, 1);
  press(kVirtualKeyControl, 600, kControlFlag);
  release(kVirtualKeyControl, 700, kControlFlag);
  EXPECT_EQ(window.heard, (QStringList{"down ControlLeft ctrl", "up ControlLeft"}));
}

// The first press turns Caps Lock on and the second turns it off, and each switches the language.
// The releases are swallowed and tell the application nothing.
TEST_F(KeyCaptureTest, CapsLockSwitchesTheLanguageOncePerPress) {
  EXPECT_TRUE(press(kVirtualKeyCapsLock, 1));
  EXPECT_TRUE(release(kVirtualKeyCapsLock, 2, kCapsLockFlag));
  EXPECT_TRUE(press(kVirtualKeyCapsLock, 3, kCapsLockFlag));
  EXPECT_TRUE(release(kVirtualKeyCapsLock, 4));
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"onLocalImeIntercepted", "onLocalImeIntercepted"}));
}

// Space repeats in both forms, as a second press at 600 and as a pair at 630, and neither fires
// the shortcut again. Its releases are not passed on either, so only Control is heard going up.
TEST_F(KeyCaptureTest, ShortcutsFireOncePerPressEvenWhenHeld) {
  press(kVirtualKeyControl, 1);
  press(kVirtualKeySpace, 2, kControlFlag);
  press(kVirtualKeySpace, 600, kControlFlag);
  release(kVirtualKeySpace, 630, kControlFlag);
  press(kVirtualKeySpace, 630, kControlFlag);  // a repeat pair
  release(kVirtualKeySpace, 700, kControlFlag);
  release(kVirtualKeyControl, 710, kControlFlag);
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down ControlLeft ctrl", "onLocalImeIntercepted", "up ControlLeft"}));
}

// A true result keeps the key from the widgets. The release must return true as well, although it
// is still held back at that moment.
TEST_F(KeyCaptureTest, ControlQGoesToTheRemoteAndNotToTheWidgets) {
  EXPECT_TRUE(press(kVirtualKeyControl, 1));
  EXPECT_TRUE(press(kQ, 2, kControlFlag));
  EXPECT_TRUE(release(kQ, 3, kControlFlag));
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down ControlLeft ctrl", "down KeyQ ctrl", "up KeyQ ctrl"}));
}

// The release is not held back either: it was let through, so there is nothing to send later.
TEST_F(KeyCaptureTest, ReleasedGuardLetsEverythingThroughSilently) {
  window.engaged = false;
  EXPECT_FALSE(press(kA, 1));
  EXPECT_FALSE(release(kA, 2));
  EXPECT_FALSE(press(kVirtualKeyCapsLock, 3));
  EXPECT_FALSE(capture.holdsRelease());
  EXPECT_TRUE(window.heard.isEmpty());
}

// The press at 1 is let through, but the capture still notes the key as held. The press at 600 is
// then a repeat, and the application never hears a first down for this key.
TEST_F(KeyCaptureTest, AKeyHeldWhenTheGuardEngagesRepeatsAsHeld) {
  window.engaged = false;
  press(kA, 1);
  window.engaged = true;
  press(kA, 600);
  release(kA, 650);
  capture.flushHeldRelease();
  EXPECT_EQ(window.heard, (QStringList{"down KeyA repeat", "up KeyA"}));
}

}  // namespace
}  // namespace quorvex::viewer
