// The interception rules as a table: (key, modifiers, event kind) -> what the window does,
// what it tells the application, and whether the widgets still see the key.
#include "viewer/runner/key_interception.hpp"

#include <gtest/gtest.h>

#include <QVariantMap>

#include "common/keyboard/mac_key_codes.hpp"

namespace quorvex::viewer {
namespace {

using namespace keyboard;
using Kind = CapturedKeyEvent::Kind;
using Command = InterceptionDecision::Command;

constexpr std::uint16_t kA = 0, kQ = 12, kF = 3, kSpace = 49, kMenu = 110, kNumLock = 71;

// Both trailing fields stay false. The first of them is the one modifier() sets from down, the
// second marks an event meant for another window, as in the file picker row.
CapturedKeyEvent event(Kind kind, std::uint16_t keyCode, std::uint64_t flags = 0, bool repeat = false) {
  return CapturedKeyEvent{kind, keyCode, flags, repeat, false, false};
}

// A modifier key pressed (down) or released, with the flags after the change.
CapturedKeyEvent modifier(std::uint16_t keyCode, bool down, std::uint64_t flags) {
  // Direction and flags are given separately because they can disagree: the right Alt row passes
  // down as false together with kOptionFlag, since the left Alt is still held.
  return CapturedKeyEvent{Kind::ModifierChange, keyCode, flags, false, down, false};
}

// Builds the arguments expected of an onNativeKeyEvent call. Each modifier becomes a bool, so left
// and right keys differ only in code and keyCode. Caps Lock has no entry in the map, so a row with
// Caps Lock on builds its map from the other flags alone.
QVariantMap key(const char* action, const char* code, int keyCode, std::uint64_t flags, bool repeat = false) {
  return {{"action", action},
          {"code", code},
          {"keyCode", keyCode},
          {"meta", (flags & kCommandFlag) != 0},
          {"ctrl", (flags & kControlFlag) != 0},
          {"alt", (flags & kOptionFlag) != 0},
          {"shift", (flags & kShiftFlag) != 0},
          {"repeat", repeat}};
}

// A row gives as many leading fields as it needs: {kSwallowed} alone expects a key that vanishes,
// with no command and no call.
struct Expected {
  bool swallow;
  Command command = Command::None;
  const char* method = nullptr;  // nothing told when null
  // Stays an invalid QVariant for calls without arguments, and the comparison then expects the
  // decision's arguments to be invalid too.
  QVariant arguments = {};
};

// Names for the first field of Expected, so that a row reads as an outcome and not as a bare true
// or false.
constexpr bool kSwallowed = true;
constexpr bool kLetThrough = false;

struct Case {
  const char* name;
  CapturedKeyEvent event;
  Expected expected;
  // Last, so that rows can leave it out. The default is an engaged guard with Super+Space
  // switching the language; {false, true} releases the guard, and {true, false} makes Super+Space
  // open the search.
  InterceptionContext context = {true, true};
};

// Each row is one call with its own event and context, and the numbered comments group the rows by
// rule. When a shortcut changes, its press, repeat and release rows belong together: it acts on
// the fresh press only, but the repeat and the release are swallowed too, or the widgets would see
// part of the key stroke.
TEST(KeyInterception, RulesTable) {
  // Most shortcuts match an exact set of modifiers. Super+Control+F toggles full screen; with Caps
  // Lock on the set differs, so the key is forwarded as KeyF with meta and ctrl. In the same way
  // Shift+F11 is forwarded where F11 alone is not. The Hangul key differs and acts with Shift held
  // too. A Caps Lock change acts whether the flag ends up on or off, and only its Other event
  // stays silent. A key without a name is forwarded with an empty code, which leaves the
  // application the keyCode to go by.
  const Case cases[] = {
      // 1, 2: only while engaged, only for the window itself
      {"released guard: keys go to the widgets", event(Kind::KeyDown, kA), {kLetThrough}, {false, true}},
      {"another window (file picker)", {Kind::KeyDown, kA, 0, false, false, true}, {kLetThrough}},
      // Control+Q is a shortcut of many remote programs, not the viewer's quit
      {"Control+Q down",
       event(Kind::KeyDown, kQ, kControlFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "KeyQ", kQ, kControlFlag)}},
      {"Control+Q up",
       event(Kind::KeyUp, kQ, kControlFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("up", "KeyQ", kQ, kControlFlag)}},
      {"Control+Shift+Q is the remote's",
       event(Kind::KeyDown, kQ, kControlFlag | kShiftFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "KeyQ", kQ, kControlFlag | kShiftFlag)}},
      {"Super+Q is the remote's",
       event(Kind::KeyDown, kQ, kCommandFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "KeyQ", kQ, kCommandFlag)}},
      // 4: full screen
      {"Super+Control+F", event(Kind::KeyDown, kF, kCommandFlag | kControlFlag), {kSwallowed, Command::ToggleFullScreen}},
      {"Super+Control+F repeat", event(Kind::KeyDown, kF, kCommandFlag | kControlFlag, true), {kSwallowed}},
      {"Super+Control+F up", event(Kind::KeyUp, kF, kCommandFlag | kControlFlag), {kSwallowed}},
      {"F11", event(Kind::KeyDown, kVirtualKeyF11), {kSwallowed, Command::ToggleFullScreen}},
      {"F11 up", event(Kind::KeyUp, kVirtualKeyF11), {kSwallowed}},
      {"Shift+F11 is the remote's",
       event(Kind::KeyDown, kVirtualKeyF11, kShiftFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "F11", 103, kShiftFlag)}},
      {"Super+Control+F with Caps Lock on is the remote's",
       event(Kind::KeyDown, kF, kCommandFlag | kControlFlag | kCapsLockFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "KeyF", kF, kCommandFlag | kControlFlag)}},
      // 5-7: Space shortcuts, each only on a fresh key-down
      {"Control+Space", event(Kind::KeyDown, kSpace, kControlFlag), {kSwallowed, Command::None, "onLocalImeIntercepted"}},
      {"Control+Space repeat", event(Kind::KeyDown, kSpace, kControlFlag, true), {kSwallowed}},
      {"Control+Space up", event(Kind::KeyUp, kSpace, kControlFlag), {kSwallowed}},
      {"Super+Space switches the language by default",
       event(Kind::KeyDown, kSpace, kCommandFlag),
       {kSwallowed, Command::None, "onLocalImeIntercepted"}},
      {"Super+Space opens the search when set so",
       event(Kind::KeyDown, kSpace, kCommandFlag),
       {kSwallowed, Command::None, "onTriggerSpotlight"},
       {true, false}},
      {"Super+Space held does not repeat", event(Kind::KeyDown, kSpace, kCommandFlag, true), {kSwallowed}},
      {"Control+Alt+Space", event(Kind::KeyDown, kSpace, kControlFlag | kOptionFlag),
       {kSwallowed, Command::None, "onTriggerSpotlight"}},
      {"Space alone is the remote's", event(Kind::KeyDown, kSpace),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "Space", kSpace, 0)}},
      {"Shift+Space is the remote's", event(Kind::KeyDown, kSpace, kShiftFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "Space", kSpace, kShiftFlag)}},
      {"Super+Space with Caps Lock on is the remote's",
       event(Kind::KeyDown, kSpace, kCommandFlag | kCapsLockFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "Space", kSpace, kCommandFlag)}},
      // 8: the Korean/English key, whatever the modifiers
      {"Hangul", event(Kind::KeyDown, kVirtualKeyLang1), {kSwallowed, Command::None, "onLocalImeIntercepted"}},
      {"Shift+Hangul", event(Kind::KeyDown, kVirtualKeyLang1, kShiftFlag),
       {kSwallowed, Command::None, "onLocalImeIntercepted"}},
      {"Hangul up", event(Kind::KeyUp, kVirtualKeyLang1), {kSwallowed}},
      {"Hangul repeat", event(Kind::KeyDown, kVirtualKeyLang1, 0, true), {kSwallowed}},
      {"Hanja is forwarded as Lang2", event(Kind::KeyDown, kVirtualKeyLang2),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "Lang2", 102, 0)}},
      // 9: Caps Lock, every change
      {"Caps Lock on", modifier(kVirtualKeyCapsLock, true, kCapsLockFlag),
       {kSwallowed, Command::None, "onLocalImeIntercepted"}},
      {"Caps Lock off", modifier(kVirtualKeyCapsLock, true, 0),
       {kSwallowed, Command::None, "onLocalImeIntercepted"}},
      {"Caps Lock release", event(Kind::Other, kVirtualKeyCapsLock), {kSwallowed}},
      // 10: ordinary keys
      {"a", event(Kind::KeyDown, kA), {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "KeyA", kA, 0)}},
      {"a repeat", event(Kind::KeyDown, kA, 0, true),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "KeyA", kA, 0, true)}},
      {"a up carries no repeat", event(Kind::KeyUp, kA, 0, true),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("up", "KeyA", kA, 0)}},
      {"Super+Alt+Control+Shift+a",
       event(Kind::KeyDown, kA, kCommandFlag | kOptionFlag | kControlFlag | kShiftFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent",
        key("down", "KeyA", kA, kCommandFlag | kOptionFlag | kControlFlag | kShiftFlag)}},
      {"Menu has no name", event(Kind::KeyDown, kMenu),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "", kMenu, 0)}},
      // 11: modifier keys by their flag after the change
      {"left Shift pressed", modifier(kVirtualKeyShift, true, kShiftFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "ShiftLeft", 56, kShiftFlag)}},
      {"left Shift released", modifier(kVirtualKeyShift, false, 0),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("up", "ShiftLeft", 56, 0)}},
      {"right Super pressed", modifier(kVirtualKeyRightCommand, true, kCommandFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "MetaRight", 54, kCommandFlag)}},
      {"right Alt released while left Alt is held",
       modifier(kVirtualKeyRightOption, false, kOptionFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("up", "AltRight", 61, kOptionFlag)}},
      {"left Control pressed with Shift held", modifier(kVirtualKeyControl, true, kControlFlag | kShiftFlag),
       {kSwallowed, Command::None, "onNativeKeyEvent", key("down", "ControlLeft", 59, kControlFlag | kShiftFlag)}},
      // 12: anything else
      {"another modifier change", modifier(kNumLock, true, 0), {kSwallowed}},
      {"a modifier's repeat", event(Kind::Other, kVirtualKeyShift, kShiftFlag), {kSwallowed}},
  };
  // The loop goes on after a failed EXPECT, so one run can show several wrong rows; the name in
  // the message tells which.
  for (const auto& c : cases) {
    // The decision only describes what to do. Nothing is toggled or sent, so the rules can be
    // checked without a window.
    const InterceptionDecision decision = interceptKeyEvent(c.event, c.context);
    EXPECT_EQ(decision.swallow, c.expected.swallow) << c.name;
    // Checked before the branch below, so rows that tell the application nothing still have their
    // command verified, such as F11 with ToggleFullScreen.
    EXPECT_EQ(decision.command, c.expected.command) << c.name;
    if (c.expected.method == nullptr) {
      // The message dereferences call, which is empty when the check passes. It is evaluated only
      // on failure, and then a call is present.
      EXPECT_FALSE(decision.call) << c.name << ": told the application " << decision.call->method.toStdString();
      continue;
    }
    // An ASSERT because the lines below dereference call. It ends the whole test, so later rows
    // are not checked after such a failure.
    ASSERT_TRUE(decision.call) << c.name;
    EXPECT_EQ(decision.call->method, c.expected.method) << c.name;
    // The whole map is compared, so a missing or an extra key fails the row as a wrong value does.
    // The "a up" row relies on this: its event has repeat set, and the map must still say false.
    EXPECT_EQ(decision.call->arguments, c.expected.arguments) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::viewer
