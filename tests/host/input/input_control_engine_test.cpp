/*
 * Drives the input control engine with the JSON messages of a remote session and compares what it
 * posts with readable event strings. A message passes through the control channel's intake first,
 * so the expectations cover both what the intake drops and what the engine makes of the rest. The
 * engine owns the recording poster and the fake input source, while the fixture shares their state
 * and can read or change it between messages. Key, mouse, scroll, text and macro events can be
 * checked as soon as the message is delivered. Input source toggles are posted to the event loop,
 * so those tests wait for a report first.
 */
#include "host/input/input_control_engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/key_map.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/host/input/control_intake.hpp"
#include "tests/host/input/fake_accessibility_permission.hpp"
#include "tests/fixtures/fake_input_source_service.hpp"
#include "tests/host/input/recording_input_event_poster.hpp"

namespace quorvex::host {
namespace {

using nlohmann::json;
using testing::FakeAccessibilityPermission;
using testing::FakeInputSourceService;
using testing::RecordingInputEventPoster;
using Events = std::vector<std::string>;

// Its centre is where messages without coordinates land: 0.5 * (1512 - 1) = 755.5 and 0.5 * (982 -
// 1) = 490.5, the point seen in most mouse and scroll expectations.
const DesktopRect kBounds{0, 0, 1512, 982};

// Builds an engine around recorders that outlive it, which lets a test destroy or replace the
// engine and still inspect what happened.
class InputControlEngineTest : public ::testing::Test {
 protected:
  // Also called by hand from the toggle test to get a fresh engine for a case. The log, source,
  // permission and reports are kept across such a call, so the caller has to reset them.
  void SetUp() override {
    testing::ensureCoreApplication();
    engine = std::make_unique<InputControlEngine>(std::make_unique<RecordingInputEventPoster>(log),
                                                  std::make_unique<FakeInputSourceService>(source), permission);
    engine->setOnInputSourceChanged([this](bool isKorean) { reports.push_back(isKorean); });
  }

  // Returns the whole log so far, not just the events of these messages. Tests that send in
  // several steps clear the log in between.
  Events send(const std::vector<json>& messages) {
    for (const auto& message : messages) testing::deliverControlMessage(*engine, message, kBounds);
    return log->events;
  }

  std::shared_ptr<RecordingInputEventPoster::Log> log = std::make_shared<RecordingInputEventPoster::Log>();
  std::shared_ptr<FakeInputSourceService::State> source = std::make_shared<FakeInputSourceService::State>();
  std::shared_ptr<FakeAccessibilityPermission> permission = std::make_shared<FakeAccessibilityPermission>();
  std::unique_ptr<InputControlEngine> engine;
  std::vector<bool> reports;
};

// Caps Lock, code 57, is the gap in the range 54 to 63: it is posted as an ordinary key, as the
// "caps lock" sequence below also expects.
TEST(KeyMapTest, ModifierSetHoldsExactlyTheNineModifierKeys) {
  std::vector<int> modifiers;
  for (int code = 0; code < 200; ++code) {
    if (isModifierVirtualKeyCode(static_cast<std::uint16_t>(code))) modifiers.push_back(code);
  }
  EXPECT_EQ(modifiers, (std::vector<int>{54, 55, 56, 58, 59, 60, 61, 62, 63}));
}

// One table row: the messages go to a fresh engine in order, and the log must match completely.
// The name doubles as the test name, so it has to stay unique once other characters have become
// underscores.
struct SequenceCase {
  std::string name;
  std::vector<json> messages;
  Events expected;
};

class KeySequenceTest : public InputControlEngineTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(KeySequenceTest, PostsTheExpectedEvents) {
  EXPECT_EQ(send(GetParam().messages), GetParam().expected) << GetParam().name;
}

// Fields in `extra` are merged last and replace those set here, so a case can add flags or
// override a default.
json key(const std::string& code, const std::string& action, json extra = json::object()) {
  json message = {{"type", "key"}, {"code", code}, {"action", action}};
  message.update(extra);
  return message;
}

// Flags add up by field: ctrl 0x40000, alt 0x80000 and meta 0x100000 make 0x1c0000. A zero value
// is left out of the event string. A held modifier puts its flag on later ordinary keys, whereas
// modifier events carry held state and ignore the flags of their message. A known code wins over
// keyCode; otherwise an integer keyCode is clamped to 0..65535, so 70000 becomes 65535 and -3
// becomes 0, while 3.5 yields no event. An unknown action taps an ordinary key but releases a
// modifier, which cannot leave it stuck down.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeySequenceTest,
    ::testing::Values(
        SequenceCase{"tap", {key("KeyA", "tap")}, {"key 0 down", "key 0 up"}},
        SequenceCase{"tap with shift", {key("KeyA", "tap", {{"shift", true}})},
                     {"key 0 down flags=0x20000", "key 0 up flags=0x20000"}},
        SequenceCase{"missing action is a tap", {{{"type", "key"}, {"code", "KeyC"}}}, {"key 8 down", "key 8 up"}},
        SequenceCase{"flags from every field",
                     {key("KeyZ", "tap", {{"meta", true}, {"alt", true}, {"ctrl", true}})},
                     {"key 6 down flags=0x1c0000", "key 6 up flags=0x1c0000"}},
        SequenceCase{"cmd counts as command", {key("KeyZ", "down", {{"cmd", true}})}, {"key 6 down flags=0x100000"}},
        SequenceCase{"only boolean true counts",
                     {key("KeyA", "tap", {{"shift", "true"}, {"ctrl", 1}, {"alt", false}})},
                     {"key 0 down", "key 0 up"}},
        SequenceCase{"shift held then released",
                     {key("ShiftLeft", "down"), key("ShiftLeft", "up"), key("KeyA", "tap")},
                     {"modifier 56 down flags=0x20000", "modifier 56 up", "key 0 down", "key 0 up"}},
        SequenceCase{"held shift flags an ordinary key",
                     {key("ShiftLeft", "down"), key("KeyA", "down")},
                     {"modifier 56 down flags=0x20000", "key 0 down flags=0x20000"}},
        SequenceCase{"modifier tap releases it",
                     {key("ControlRight", "down"), key("ControlRight", "tap")},
                     {"modifier 62 down flags=0x40000", "modifier 62 up"}},
        SequenceCase{"modifier events ignore message flags",
                     {key("AltLeft", "down", {{"shift", true}})},
                     {"modifier 58 down flags=0x80000"}},
        SequenceCase{"fn held sets the secondary fn flag",
                     {key("Fn", "down"), key("F1", "tap")},
                     {"modifier 63 down flags=0x800000", "key 122 down flags=0x800000", "key 122 up flags=0x800000"}},
        SequenceCase{"caps lock is an ordinary key", {key("CapsLock", "down")}, {"key 57 down"}},
        SequenceCase{"repeat marks the down event", {key("KeyA", "down", {{"repeat", true}})}, {"key 0 down repeat"}},
        SequenceCase{"repeat on a tap marks only the down",
                     {key("KeyA", "tap", {{"repeat", true}})},
                     {"key 0 down repeat", "key 0 up"}},
        SequenceCase{"unknown code falls back to keyCode",
                     {key("Nope", "tap", {{"keyCode", 70000}})},
                     {"key 65535 down", "key 65535 up"}},
        SequenceCase{"negative keyCode clamps to 0", {key("Nope", "tap", {{"keyCode", -3}})}, {"key 0 down", "key 0 up"}},
        SequenceCase{"huge unsigned keyCode clamps", {key("Nope", "up", {{"keyCode", 18446744073709551615ull}})},
                     {"key 65535 up"}},
        SequenceCase{"fractional keyCode is not an integer", {key("Nope", "tap", {{"keyCode", 3.5}})}, {}},
        SequenceCase{"keyCode without code", {{{"type", "key"}, {"keyCode", 36}}}, {"key 36 down", "key 36 up"}},
        SequenceCase{"neither code nor keyCode", {{{"type", "key"}, {"action", "tap"}}}, {}},
        SequenceCase{"Lang1 up neither posts nor toggles", {key("Lang1", "up")}, {}},
        SequenceCase{"an unknown action taps an ordinary key", {key("KeyA", "press")}, {"key 0 down", "key 0 up"}},
        SequenceCase{"an unknown action releases a modifier",
                     {key("ShiftLeft", "down"), key("ShiftLeft", "hold")},
                     {"modifier 56 down flags=0x20000", "modifier 56 up"}},
        SequenceCase{"unknown type, missing type and wrong type are ignored",
                     {{{"type", "hello"}}, {{"code", "KeyA"}}, {{"type", 5}}, json::array(), json("text")},
                     {}}),
    [](const auto& info) {
      // Parameterized test names may hold just letters, digits and underscores, so "tap with
      // shift" becomes "tap_with_shift".
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Order counts: if Control were lifted first, the host would see A held for a moment without its
// modifier.
TEST_F(InputControlEngineTest, ReleaseAllKeysLiftsOrdinaryKeysBeforeModifiersAndClearsTheSets) {
  send({key("KeyA", "down"), key("ControlLeft", "down")});
  log->events.clear();
  send({{{"type", "release_all_keys"}}});
  EXPECT_EQ(log->events, (Events{"key 0 up", "modifier 59 up"}));

  log->events.clear();
  // The second release finds nothing held and adds no events. Were Control still in the set, B
  // would carry flags=0x40000.
  send({{{"type", "release_all_keys"}}, key("KeyB", "tap")});
  EXPECT_EQ(log->events, (Events{"key 11 down", "key 11 up"})) << "the sets should be empty after a release";
}

TEST_F(InputControlEngineTest, WithoutAccessibilityGatedMessagesAreDroppedAndReleaseOnlyClears) {
  // Both keys go down while the permission is granted, so the engine has something to forget when
  // it is withdrawn.
  send({key("KeyA", "down"), key("ShiftLeft", "down")});
  log->events.clear();
  permission->trusted = false;
  send({key("KeyB", "tap"),
        {{"type", "mouse"}, {"action", "click"}},
        {{"type", "scroll"}, {"dy", 3}},
        {{"type", "macro"}, {"name", "copy"}},
        {{"type", "text"}, {"text", "hi"}},
        {{"type", "release_all_keys"}}});
  EXPECT_TRUE(log->events.empty()) << "nothing may be posted without accessibility trust";

  // Trust returns before the next tap because a tap without it would post nothing and prove
  // nothing. A Shift that was still remembered would show as flags=0x20000 on C.
  permission->trusted = true;
  send({key("KeyC", "tap")});
  EXPECT_EQ(log->events, (Events{"key 8 down", "key 8 up"})) << "the held Shift should have been forgotten";
}

// 40 units split into 16 + 16 + 8; the last chunk is simply shorter.
TEST_F(InputControlEngineTest, TextIsCutIntoChunksOfSixteenUnits) {
  send({{{"type", "text"}, {"text", std::string(40, 'x')}}});
  EXPECT_EQ(log->events, (Events{"text 16", "text 16", "text 8"}));
}

// Two limits apply. Too many UTF-8 bytes reject the text as a whole, while an accepted text is
// shortened to 2048 characters: 4096 letters leave 2048, which makes 128 chunks of 16. Chunks are
// measured in UTF-16 units, so five Hangul syllables count as 5 although they take 15 bytes.
TEST_F(InputControlEngineTest, TextLimits) {
  struct Case {
    std::string name;
    json text;
    Events expected;
  };
  const std::vector<Case> cases = {
      {"5000 bytes are dropped whole", std::string(5000, 'a'), {}},
      {"empty text", "", {}},
      {"not a string", 42, {}},
      {"Hangul: one unit per syllable", "안녕하세요", {"text 5"}},
      {"4096 bytes are accepted, 2048 characters kept", std::string(4096, 'a'), Events(128, "text 16")},
  };
  for (const auto& testCase : cases) {
    log->events.clear();
    send({{{"type", "text"}, {"text", testCase.text}}});
    EXPECT_EQ(log->events, testCase.expected) << testCase.name;
  }
}

// The limit of 2048 counts perceived characters, not units. Here 2047 letters plus one accented e
// fill it and take 2049 units; a cut by units would have lost the accent.
TEST_F(InputControlEngineTest, TextKeepsUserPerceivedCharactersWhole) {
  // 2047 letters, then e + combining acute (one character), then one more letter that is cut.
  std::string text(2047, 'a');
  // The literal is split before the b because a hex escape takes in every hex digit that follows,
  // and "\x81b" would be read as one number.
  text += "e\xCC\x81" "b";
  send({{{"type", "text"}, {"text", text}}});
  std::u16string typed;
  // Joined again because the check concerns the text as a whole, wherever the chunk borders fall.
  for (const auto& chunk : log->texts) typed += chunk;
  // Has to be fatal: substr throws when its start lies beyond the end of the string.
  ASSERT_EQ(typed.size(), 2049u);
  EXPECT_EQ(typed.substr(2047), u"e\u0301");
}

// The emoji takes units 16 and 17, right across the border of a 16-unit chunk. The first chunk
// therefore stops at 15 and the pair moves to the second, which holds 3 units with the b.
TEST_F(InputControlEngineTest, TextNeverSplitsASurrogatePair) {
  send({{{"type", "text"}, {"text", std::string(15, 'a') + "\xF0\x9F\x98\x80" + "b"}}});
  // Fatal, since the next lines index both chunks.
  ASSERT_EQ(log->texts.size(), 2u);
  EXPECT_EQ(log->texts[0], std::u16string(15, u'a'));
  EXPECT_EQ(log->texts[1], u"\U0001F600b");
}

// A coordinate is clamped to 0..1 and scaled by the size minus one, then the display's origin is
// added: x = 1 on the second display gives 1512 + 1919 = 3431, its last column. Values outside the
// range stick to the nearer edge, so y = 1.7 becomes 981. A missing coordinate or one that is not
// a number counts as 0.5.
TEST(NormalizedPointTest, MapsOntoTheDisplayWithoutPassingItsEdge) {
  struct Case {
    DesktopRect bounds;
    json message;
    DesktopPoint expected;
  };
  const DesktopRect second{1512, 0, 1920, 1080};
  const std::vector<Case> cases = {
      {kBounds, {{"x", 0}, {"y", 0}}, {0, 0}},
      {kBounds, {{"x", 1}, {"y", 1}}, {1511, 981}},
      {kBounds, {{"x", 0.5}, {"y", 0.5}}, {755.5, 490.5}},
      {second, {{"x", 0}, {"y", 0}}, {1512, 0}},
      {second, {{"x", 1}, {"y", 0}}, {3431, 0}},
      {kBounds, {{"x", -0.2}, {"y", 1.7}}, {0, 981}},
      {kBounds, {{"x", 0}}, {0, 490.5}},
      {kBounds, {{"x", "1"}, {"y", true}}, {755.5, 490.5}},
      {DesktopRect{0, 0, 1, 1}, {{"x", 1}, {"y", 1}}, {1, 1}},
  };
  for (const auto& testCase : cases) {
    // Works on a copy so that the type can be added here once instead of in each case.
    json message = testCase.message;
    message["type"] = "mouse";
    const auto mouse = protocol::control::Mouse::fromJson(message);
    ASSERT_TRUE(mouse) << message.dump();
    const auto point = InputControlEngine::normalizedPoint(mouse->x, mouse->y, testCase.bounds);
    EXPECT_EQ(point, testCase.expected) << testCase.message.dump();
  }
}

// A missing action is a move, an unknown one posts nothing, and an unknown button counts as left.
// A left click is repeated with a rising count, which is how a double or triple click is told from
// separate clicks. That count is held to 1..3, so 5 gives three pairs and 0 gives one. A right
// click posts a single pair even when 3 are asked for. A plain down keeps the count it was sent
// with.
TEST_F(InputControlEngineTest, MouseActions) {
  struct Case {
    json message;
    Events expected;
  };
  const std::vector<Case> cases = {
      {{{"action", "move"}, {"x", 0}, {"y", 0}}, {"mouse moved left at 0,0"}},
      {{{"x", 1}, {"y", 1}}, {"mouse moved left at 1511,981"}},
      {{{"action", "drag"}, {"button", "right"}}, {"mouse dragged right at 755.5,490.5 clicks=1"}},
      {{{"action", "drag"}, {"button", "middle"}}, {"mouse dragged middle at 755.5,490.5 clicks=1"}},
      {{{"action", "drag"}, {"button", "other"}}, {"mouse dragged left at 755.5,490.5 clicks=1"}},
      {{{"action", "down"}, {"clicks", 2}}, {"mouse down left at 755.5,490.5 clicks=2"}},
      {{{"action", "up"}, {"button", "right"}}, {"mouse up right at 755.5,490.5 clicks=1"}},
      {{{"action", "click"}, {"button", "left"}, {"clicks", 5}},
       {"mouse down left at 755.5,490.5 clicks=1", "mouse up left at 755.5,490.5 clicks=1",
        "mouse down left at 755.5,490.5 clicks=2", "mouse up left at 755.5,490.5 clicks=2",
        "mouse down left at 755.5,490.5 clicks=3", "mouse up left at 755.5,490.5 clicks=3"}},
      {{{"action", "click"}, {"clicks", 0}},
       {"mouse down left at 755.5,490.5 clicks=1", "mouse up left at 755.5,490.5 clicks=1"}},
      {{{"action", "click"}, {"button", "right"}, {"clicks", 3}},
       {"mouse down right at 755.5,490.5 clicks=1", "mouse up right at 755.5,490.5 clicks=1"}},
      {{{"action", "click"}, {"button", "middle"}, {"ctrl", true}},
       {"mouse down middle at 755.5,490.5 clicks=1 flags=0x40000",
        "mouse up middle at 755.5,490.5 clicks=1 flags=0x40000"}},
      {{{"action", "hover"}}, {}},
  };
  for (const auto& testCase : cases) {
    log->events.clear();
    json message = testCase.message;
    message["type"] = "mouse";
    send({message});
    EXPECT_EQ(log->events, testCase.expected) << testCase.message.dump();
  }
}

// Deltas are rounded to whole numbers with halves going away from zero, so 0.5 scrolls by 1 and
// 0.4 by nothing. When both come out as zero, no event is posted. Huge values are held to the
// 32-bit range: 1e12 becomes 2147483647. Units are pixels unless isPixel is the boolean false; the
// string "false" does not count.
TEST_F(InputControlEngineTest, ScrollDeltasAndUnits) {
  struct Case {
    json message;
    Events expected;
  };
  const std::vector<Case> cases = {
      {{{"dy", -3}}, {"scroll pixel v=-3 h=0 at 755.5,490.5"}},
      {{{"dy", -3}, {"isPixel", false}}, {"scroll line v=-3 h=0 at 755.5,490.5"}},
      {{{"dy", 2}, {"isPixel", "false"}}, {"scroll pixel v=2 h=0 at 755.5,490.5"}},
      {{{"dx", 0.5}}, {"scroll pixel v=0 h=1 at 755.5,490.5"}},
      {{{"dx", -0.5}}, {"scroll pixel v=0 h=-1 at 755.5,490.5"}},
      {{{"dx", 0.4}, {"dy", 0}}, {}},
      {{{"dx", "7"}}, {}},
      {{{"dy", 1e12}, {"x", 0}, {"y", 0}}, {"scroll pixel v=2147483647 h=0 at 0,0"}},
      {{{"dy", -1e12}, {"shift", true}}, {"scroll pixel v=-2147483648 h=0 at 755.5,490.5 flags=0x20000"}},
  };
  for (const auto& testCase : cases) {
    log->events.clear();
    json message = testCase.message;
    message["type"] = "scroll";
    send({message});
    EXPECT_EQ(log->events, testCase.expected) << testCase.message.dump();
  }
}

// Held keys are lifted before the chord, which is why no chord here carries Shift's 0x20000. The
// release happens even for an unknown name, whereas a name that is not a string leaves the
// keyboard untouched. For ctrl_alt_del the flags are 0x40000 + 0x80000 = 0xc0000.
TEST_F(InputControlEngineTest, MacrosReleaseHeldKeysAndPostOnlyTheChord) {
  struct Case {
    json name;
    Events expected;
  };
  const std::vector<Case> cases = {
      {"copy", {"modifier 56 up", "key 8 down flags=0x40000", "key 8 up flags=0x40000"}},
      {"ctrl_alt_del", {"modifier 56 up", "key 117 down flags=0xc0000", "key 117 up flags=0xc0000"}},
      {"win_start", {"modifier 56 up", "key 55 down flags=0x100000", "key 55 up flags=0x100000"}},
      {"alt_tab", {"modifier 56 up", "key 48 down flags=0x80000", "key 48 up flags=0x80000"}},
      {"unknown", {"modifier 56 up"}},
      {7, {}},
  };
  for (const auto& testCase : cases) {
    send({key("ShiftLeft", "down")});
    log->events.clear();
    send({{{"type", "macro"}, {"name", testCase.name}}});
    EXPECT_EQ(log->events, testCase.expected) << testCase.name.dump();
    // After the case with a numeric name Shift is still down; without this release it would carry
    // over into whatever case is added next.
    send({{{"type", "release_all_keys"}}});
  }
}

// The fake does not signal its own selectSource, so the reports here come from the engine's look
// at the source after selecting. With no Korean source the fake records the request but stays on
// English, and the engine calls the missing-source callback instead of reporting a change.
TEST_F(InputControlEngineTest, ToggleSelectsTheOtherSourceDirectlyAndReportsTheStateTheHostEndsUpWith) {
  struct Case {
    const char* name;
    bool trusted;
    std::string startId;
    bool koreanInstalled;
    std::vector<bool> selections;
    std::vector<bool> reports;
    int missingReports;
  };
  const Case cases[] = {
      {"English to Korean", true, "xkb:us::eng", true, {true}, {true}, 0},
      {"Korean to English", true, "hangul", true, {false}, {false}, 0},
      {"without accessibility too", false, "xkb:us::eng", true, {true}, {true}, 0},
      {"no Korean source: said so, not reported as a change", true, "xkb:us::eng", false, {true}, {}, 1},
      {"no Korean source, back to English works", true, "hangul", false, {false}, {false}, 0},
  };
  for (const auto& c : cases) {
    // A fresh engine per case drops held keys and callbacks from the case before.
    SetUp();
    int missing = 0;
    engine->setOnKoreanSourceMissing([&] { ++missing; });
    permission->trusted = c.trusted;
    source->currentId = c.startId;
    source->koreanInstalled = c.koreanInstalled;
    source->selections.clear();
    reports.clear();
    // Without accessibility this key press is dropped, so there is nothing to lift later and the
    // expected log is empty.
    send({key("KeyA", "down")});
    log->events.clear();
    send({{{"type", "toggle_ime"}}});
    EXPECT_TRUE(source->selections.empty()) << c.name << ": the toggle should run later on the main thread";
    // Waits for either outcome, because the case without a Korean source ends with no report at
    // all.
    ASSERT_TRUE(testing::waitUntil([&] { return !reports.empty() || missing > 0; })) << c.name;
    EXPECT_EQ(source->selections, c.selections) << c.name;
    EXPECT_EQ(reports, c.reports) << c.name;
    EXPECT_EQ(missing, c.missingReports) << c.name;
    // Held keys are lifted first; no shortcut is typed on the host.
    EXPECT_EQ(log->events, c.trusted ? Events{"key 0 up"} : Events{}) << c.name;
  }
}

TEST_F(InputControlEngineTest, HanYeongKeyDownToggles) {
  // The fake starts on xkb:us::eng, so the first toggle leads to Korean. It runs later from the
  // event loop, hence the wait.
  send({key("KanaMode", "tap")});
  ASSERT_TRUE(testing::waitUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_TRUE(log->events.empty()) << "the Han/Yeong key itself is never posted: the source is selected";
}

// switchTo calls the callback directly, so no waiting is needed. Reports are not merged: switching
// to English twice gives two false entries.
TEST_F(InputControlEngineTest, SystemInputSourceChangesAreReported) {
  source->switchTo("Korean");
  source->switchTo("English (US)");
  source->switchTo("English (US)");
  EXPECT_EQ(reports, (std::vector<bool>{true, false, false}));
}

// The match is on part of the id and ignores case. An empty id, which the XKB service returns when
// it has no display, counts as not Korean.
TEST(KoreanSourceIdTest, KoreanOrHangulInAnyCase) {
  for (const char* korean : {"hangul", "Korean", "com.apple.inputmethod.Korean.2SetKorean", "ibus-HANGUL"}) {
    EXPECT_TRUE(InputControlEngine::isKoreanSourceId(korean)) << korean;
  }
  for (const char* other : {"", "xkb:us::eng", "English (US)", "anthy"}) {
    EXPECT_FALSE(InputControlEngine::isKoreanSourceId(other)) << other;
  }
}

// The toggle is still queued when the engine is destroyed. Running the queue afterwards must not
// reach the dead engine; the shared source state survives it and shows that nothing was selected.
TEST_F(InputControlEngineTest, DelayedToggleWorkIsDroppedWithTheEngine) {
  send({{{"type", "toggle_ime"}}});
  engine.reset();
  testing::runPostedEvents();
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(source->selections.empty());
}

}  // namespace
}  // namespace quorvex::host
