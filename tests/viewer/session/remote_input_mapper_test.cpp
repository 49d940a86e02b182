/*
 * Checks how pointer, wheel, touchpad, key and text input in the viewer becomes JSON messages for
 * the host. The mapper gets its message sink, picture aspect and clock as functions, so a test
 * moves time by changing a number and reads what was sent from a list. Positions are turned into
 * fractions of the picture inside the canvas. The mapper keeps state between calls, namely the
 * held button, click count, time of the last move and the modifiers of the last key, so the order
 * of calls and the clock steps between them decide the results.
 */
#include <gtest/gtest.h>

#include <QPointF>
#include <QSizeF>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "viewer/app/screens/session/remote_input_mapper.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::viewer::testing {
namespace {

using Json = nlohmann::json;
using Button = RemoteInputMapper::Button;

// A mapper whose messages, picture aspect and clock the test holds.
struct RecordingMapper {
  // The three lambdas below capture this, so a recorder must stay where it was built; a copy or a
  // move would leave its mapper tied to the old object. The mapper stands last so that the fields
  // its lambdas use are initialized first.
  std::vector<Json> sent;
  double aspect = 16.0 / 9.0;
  std::int64_t now = 1'700'000'000'000;
  RemoteInputMapper mapper{[this](const Json& message) { sent.push_back(message); }, [this] { return aspect; },
                           [this] { return now; }};

  // back() on an empty vector is undefined, so an empty record gives a null JSON value. The
  // message is returned by value and stays valid when later sends grow the list.
  Json last() const { return sent.empty() ? Json() : sent.back(); }
};

const QSizeF kCanvas(1600, 900);  // exactly 16:9: the picture fills it

TEST(ScreenToNormalized, MapsThePictureWithAFourPixelGrace) {
  struct Case {
    QSizeF canvas;
    QPointF position;
    bool clampOutside;
    std::optional<QPointF> expected;
  };
  // At 16:9 a canvas of 2000 by 900 holds a picture 1600 wide, from x = 200 to x = 1800. The grace
  // widens that to 196 through 1804, and points inside it give the edge value, not one below 0 or
  // above 1. So 197 gives 0 and 1804 gives 1, while 195 and 1805 give nothing unless clamping is
  // asked for.
  const std::vector<Case> cases = {
      {kCanvas, {800, 450}, false, QPointF(0.5, 0.5)},
      {{2000, 900}, {200, 0}, false, QPointF(0, 0)},
      {{2000, 900}, {1800, 900}, false, QPointF(1, 1)},
      {{2000, 900}, {1000, 450}, false, QPointF(0.5, 0.5)},
      {{2000, 900}, {197, 450}, false, QPointF(0, 0.5)},    // 3 px left of the picture: its edge
      {{2000, 900}, {1804, 450}, false, QPointF(1, 0.5)},   // 4 px right: still its edge
      {{2000, 900}, {195, 450}, false, std::nullopt},       // 5 px left: off the picture
      {{2000, 900}, {1805, 450}, false, std::nullopt},
      {{2000, 900}, {10, 450}, true, QPointF(0, 0.5)},      // clamped: sticks to the edge
      {{2000, 900}, {1990, -50}, true, QPointF(1, 0)},
      {{0, 0}, {0, 0}, true, std::nullopt},                 // no canvas: no picture
  };
  for (const Case& c : cases) {
    // A new mapper for each row keeps one case from affecting the next.
    RecordingMapper recording;
    const auto result = recording.mapper.screenToNormalized(c.position, c.canvas, c.clampOutside);
    // Stops on a mismatch, so both optionals hold a value when they are read below.
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.position.x() << "," << c.position.y();
    if (result) {
      EXPECT_NEAR(result->x(), c.expected->x(), 1e-9);
      EXPECT_NEAR(result->y(), c.expected->y(), 1e-9);
    }
  }
}

TEST(PointerButtons, SecondaryWinsThenMiddle) {
  // Left is what remains when neither flag is set; the first flag means right and outranks the
  // second.
  EXPECT_EQ(RemoteInputMapper::pressedButton(false, false), Button::left);
  EXPECT_EQ(RemoteInputMapper::pressedButton(false, true), Button::middle);
  EXPECT_EQ(RemoteInputMapper::pressedButton(true, true), Button::right);
}

TEST(PointerPresses, CountClicksWithin340MsAndSixPixels) {
  struct Press {
    std::int64_t afterMs;  // since the previous press
    QPointF position;
    Button button;
    int expectedClicks;
  };
  // The limits are inclusive: exactly 340 ms still counts, 341 does not. The third press lies 3 px
  // across and 5 px down from the second, about 5.8 px, so it counts, while the move from 400 to
  // 407 is 7 px and starts again. Time and distance are taken from the previous press, so the rows
  // depend on their order.
  const std::vector<Press> presses = {
      {1000, {400, 300}, Button::left, 1},
      {340, {403, 300}, Button::left, 2},
      {200, {400, 305}, Button::left, 3},  // 6 px or less from the previous press
      {100, {400, 300}, Button::left, 1},  // a fourth starts again
      {100, {400, 300}, Button::right, 1},  // another button starts again
      {100, {400, 300}, Button::right, 2},
      {341, {400, 300}, Button::right, 1},  // too late
      {100, {407, 300}, Button::right, 1},  // too far
      {100, {407, 300}, Button::middle, 1},
  };
  // One mapper takes all the presses, since the click count lives in it from row to row.
  RecordingMapper recording;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const Press& press = presses[i];
    recording.now += press.afterMs;
    recording.mapper.pointerDown(press.position, kCanvas, press.button);
    const Json down = recording.last();
    EXPECT_EQ(down["action"], "down") << "press " << i;
    EXPECT_EQ(down["button"], RemoteInputMapper::buttonName(press.button)) << "press " << i;
    EXPECT_EQ(down["clicks"], press.expectedClicks) << "press " << i;
    // The release comes at the same place and the same clock reading, so afterMs stays the time
    // between presses.
    recording.mapper.pointerUp(press.position, kCanvas);
    EXPECT_EQ(recording.last()["action"], "up");
    EXPECT_EQ(recording.last()["clicks"], press.expectedClicks) << "the release reports the same count";
  }
}

TEST(PointerPresses, OffThePictureSendNothingAndDragsClampToItsEdge) {
  RecordingMapper recording;
  const QSizeF wide(2000, 900);
  // The picture starts at x = 200, so x = 100 is far outside the grace. A press has to land on the
  // picture, and one that does not leaves no button held.
  recording.mapper.pointerDown({100, 450}, wide, Button::left);
  EXPECT_TRUE(recording.sent.empty()) << "a press on the bar beside the picture reached the host";
  EXPECT_FALSE(recording.mapper.heldButton());

  recording.mapper.pointerDown({1000, 450}, wide, Button::left);
  // Moves the clock beyond the move throttle, so the drag cannot be dropped for coming too soon.
  recording.now += 10;
  // Once a button is held, positions outside are clamped on both axes: x = 50 and y = -20 become 0
  // and 0.
  recording.mapper.pointerDrag({50, -20}, wide);
  ASSERT_EQ(recording.sent.size(), 2u);
  EXPECT_EQ(recording.last()["action"], "drag");
  EXPECT_EQ(recording.last()["x"], 0.0);
  EXPECT_EQ(recording.last()["y"], 0.0);
  recording.now += 10;
  // A release is clamped in the same way, so the host still learns that the button went up when
  // the pointer has left the picture.
  recording.mapper.pointerUp({1990, 950}, wide);
  EXPECT_EQ(recording.last()["action"], "up");
  EXPECT_EQ(recording.last()["x"], 1.0);
  EXPECT_EQ(recording.last()["y"], 1.0);
  // The release above cleared the held button, so this one has nothing to report and the count
  // stays at down, drag and up.
  recording.mapper.pointerUp({1000, 450}, wide);
  EXPECT_EQ(recording.sent.size(), 3u) << "a release without a press went out";
}

TEST(PointerMoves, ShareOneSixMillisecondThrottle) {
  struct Step {
    std::int64_t afterMs;
    bool drag;
    bool expectSent;
  };
  // A move goes out only when more than 6 ms have passed since the last one sent. Step 1 comes at
  // exactly 6 ms and is dropped; step 2, 1 ms later, is at 7 ms and goes, so a dropped move does
  // not restart the wait. Step 3 is dropped at 3 ms and step 4, a drag, goes at 7 ms.
  const std::vector<Step> steps = {
      {100, false, true}, {6, false, false}, {1, false, true},  // 7 ms after the last sent one
      {3, false, false}, {4, true, true},  // a drag after a hover waits the same
      {6, true, false}, {7, false, true},
  };
  RecordingMapper recording;
  recording.mapper.pointerDown({800, 450}, kCanvas, Button::left);
  recording.mapper.pointerUp({800, 450}, kCanvas);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    recording.now += step.afterMs;
    if (step.drag) {
      // A drag needs a held button. The press has the same clock reading as the drag, so step 4
      // passes only if presses leave the throttle alone.
      recording.mapper.pointerDown({800, 450}, kCanvas, Button::left);
      // Clears the press from the record, so what is found below is the drag alone.
      recording.sent.clear();
      recording.mapper.pointerDrag({810, 460}, kCanvas);
    } else {
      // Frees the button a drag step may have left down; with none held it sends nothing.
      recording.mapper.pointerUp({800, 450}, kCanvas);
      recording.sent.clear();
      recording.mapper.pointerHover({820, 470}, kCanvas);
    }
    EXPECT_EQ(!recording.sent.empty(), step.expectSent) << "step " << i;
  }
}

TEST(PointerMoves, HoverOffThePictureSendsNothingButRemembersIt) {
  RecordingMapper recording;
  EXPECT_FALSE(recording.mapper.pointerHover({100, 450}, QSizeF(2000, 900)));
  EXPECT_TRUE(recording.sent.empty());
  // The clock has not moved since the hover outside, so this one passes only if a hover that sends
  // nothing does not use up the throttle. Its x is (1000 - 200) / 1600 = 0.5.
  EXPECT_TRUE(recording.mapper.pointerHover({1000, 450}, QSizeF(2000, 900)));
  ASSERT_EQ(recording.sent.size(), 1u);
  EXPECT_EQ(recording.last()["action"], "move");
  EXPECT_EQ(recording.last()["x"], 0.5);
}

TEST(PointerCancel, ReleasesTheHeldButtonAsASingleClick) {
  RecordingMapper recording;
  recording.mapper.pointerDown({800, 450}, kCanvas, Button::right);
  recording.now += 50;
  // A second press 50 ms later at the same place raises the click count to 2, so the 1 expected
  // from the cancel differs from the running count.
  recording.mapper.pointerDown({800, 450}, kCanvas, Button::right);
  recording.mapper.pointerCancel();
  EXPECT_EQ(recording.last()["action"], "up");
  EXPECT_EQ(recording.last()["button"], "right");
  EXPECT_EQ(recording.last()["clicks"], 1);
  const auto count = recording.sent.size();
  // The first cancel cleared the held button, so a repeated one adds no message.
  recording.mapper.pointerCancel();
  EXPECT_EQ(recording.sent.size(), count);
}

TEST(Wheel, PixelsFromTheDeviceOrFromTheAngle) {
  struct Case {
    QPointF pixelDelta;
    QPointF angleDelta;
    QPointF expected;
  };
  // Without device pixels, three units of angle make one pixel: 120 gives 40 and -240 gives -80.
  // In the last row the angle is ignored because the device reported pixels.
  const std::vector<Case> cases = {
      {{0, 0}, {0, 120}, {0, 40}},     // one notch away from the user: up, one wheel click
      {{0, 0}, {0, -240}, {0, -80}},
      {{0, 0}, {120, 0}, {40, 0}},     // left
      {{3, -7}, {0, 120}, {3, -7}},    // the device's own pixels win
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoteInputMapper::wheelPixels(c.pixelDelta, c.angleDelta), c.expected);
  }
}

TEST(Wheel, SendsPixelScrollsWithModifiersAndDropsNoise) {
  RecordingMapper recording;
  NativeDesktopKeyEvent shiftDown;
  shiftDown.code = "ShiftLeft";
  shiftDown.shift = true;
  // The wheel call carries no modifiers of its own; they come from the last key event, so Shift is
  // pressed first and its key message cleared from the record.
  recording.mapper.key(shiftDown, false);
  recording.sent.clear();

  // Both axes are under 0.01 in size, so there is nothing worth scrolling.
  recording.mapper.wheel({800, 450}, kCanvas, {0.005, -0.009});
  EXPECT_TRUE(recording.sent.empty()) << "a wheel delta below 0.01 went out";
  // The delta keeps its sign and size on the way out, and the position becomes 1599 / 1600 =
  // 0.999375.
  recording.mapper.wheel({1599, 899}, kCanvas, {0, -40});
  ASSERT_EQ(recording.sent.size(), 1u);
  const Json scroll = recording.last();
  EXPECT_EQ(scroll["type"], "scroll");
  EXPECT_EQ(scroll["dx"], 0.0);
  EXPECT_EQ(scroll["dy"], -40.0);
  EXPECT_EQ(scroll["isPixel"], true);
  EXPECT_EQ(scroll["shift"], true);
  EXPECT_EQ(scroll["ctrl"], false);
  EXPECT_NEAR(scroll["x"].get<double>(), 1599.0 / 1600, 1e-9);
}

TEST(TouchpadPan, SendsTheFingersMovementUnlessPinchingOrTiny) {
  struct Case {
    QPointF delta;
    double scale;
    bool sent;
  };
  // A scale of 1.019 still counts as a pan, while 1.02 and 0.97 count as pinches. For the
  // movement, 0.1 on both axes is too small and 0.11 on one axis is enough.
  const std::vector<Case> cases = {
      {{0, 12}, 1.0, true}, {{-3.5, 0}, 1.019, true}, {{0, 12}, 1.02, false},  // a pinch
      {{0, 12}, 0.97, false}, {{0.1, -0.1}, 1.0, false},                    // too small
      {{0.11, 0}, 1.0, true},
  };
  for (const Case& c : cases) {
    RecordingMapper recording;
    recording.mapper.pan({800, 450}, kCanvas, c.delta, c.scale);
    ASSERT_EQ(!recording.sent.empty(), c.sent) << c.delta.x() << "," << c.delta.y() << " scale " << c.scale;
    if (c.sent) {
      EXPECT_EQ(recording.last()["dx"], c.delta.x());
      EXPECT_EQ(recording.last()["dy"], c.delta.y());
    }
  }
}

TEST(Keys, CommandBecomesControlOnlyWhenMapped) {
  struct Case {
    const char* name;
    NativeDesktopKeyEvent event;
    bool metaAsCtrl;
    // Compared as a whole object, so an extra field fails the test just as a missing one does.
    Json expected;
  };
  // The five flags come in the order meta, ctrl, alt, shift, repeat, the same as in the helper for
  // the expected message, so a row can be read column by column. The key code is optional because
  // 0 is a real value: the KeyA row expects it to be sent.
  auto event = [](const char* action, const char* code, std::optional<qint64> keyCode, bool meta, bool ctrl,
                  bool alt, bool shift, bool repeat) {
    NativeDesktopKeyEvent e;
    e.action = action;
    e.code = code;
    e.keyCode = keyCode;
    e.meta = meta;
    e.ctrl = ctrl;
    e.alt = alt;
    e.shift = shift;
    e.repeat = repeat;
    return e;
  };
  auto key = [](const char* action, std::optional<const char*> code, std::optional<int> keyCode, bool meta,
                bool ctrl, bool alt, bool shift, bool repeat) {
    Json message{{"type", "key"}, {"action", action}, {"meta", meta},   {"ctrl", ctrl},
                 {"alt", alt},    {"shift", shift},   {"repeat", repeat}};
    // An absent code or key code is left out of the message, not sent as null.
    if (code) message["code"] = *code;
    if (keyCode) message["keyCode"] = *keyCode;
    return message;
  };
  // With mapping on, the meta flag moves to ctrl, and a Meta key also changes its name and loses
  // its key code. An ordinary key such as KeyC keeps both its code and its key code. With mapping
  // off, the Meta key and flag pass unchanged.
  const std::vector<Case> cases = {
      {"Cmd+C to a Windows host", event("down", "KeyC", 8, true, false, false, false, false), true,
       key("down", "KeyC", 8, false, true, false, false, false)},
      {"the Cmd key alone", event("down", "MetaLeft", 55, true, false, false, false, false), true,
       key("down", "ControlLeft", std::nullopt, false, true, false, false, false)},
      {"the right Cmd key released", event("up", "MetaRight", 54, false, false, false, false, false), true,
       key("up", "ControlRight", std::nullopt, false, false, false, false, false)},
      {"Cmd to a Mac host", event("down", "MetaLeft", 55, true, false, false, false, false), false,
       key("down", "MetaLeft", 55, true, false, false, false, false)},
      {"Super+A from a Linux viewer", event("down", "KeyA", 0, true, false, false, true, true), false,
       key("down", "KeyA", 0, true, false, false, true, true)},
      {"a key without a code", event("down", "", 110, false, false, true, false, false), false,
       key("down", std::nullopt, 110, false, false, true, false, false)},
      {"an unknown action reads as a press", event("tap", "Space", 49, false, false, false, false, false), false,
       key("down", "Space", 49, false, false, false, false, false)},
  };
  for (const Case& c : cases) {
    RecordingMapper recording;
    recording.mapper.key(c.event, c.metaAsCtrl);
    ASSERT_EQ(recording.sent.size(), 1u) << c.name;
    EXPECT_EQ(recording.last(), c.expected) << c.name;
  }
}

TEST(Keys, ModifiersOfTheLastKeyGoWithEveryPointerMessageUntilForgotten) {
  RecordingMapper recording;
  NativeDesktopKeyEvent cmd;
  cmd.code = "MetaLeft";
  cmd.keyCode = 55;
  cmd.meta = true;
  cmd.alt = true;
  // Modifiers are remembered after mapping, so the press that follows carries ctrl and not meta,
  // while alt stays as it was.
  recording.mapper.key(cmd, true);
  recording.mapper.pointerDown({800, 450}, kCanvas, Button::left);
  EXPECT_EQ(recording.last()["ctrl"], true);
  EXPECT_EQ(recording.last()["meta"], false);
  EXPECT_EQ(recording.last()["alt"], true);
  // Drops both the held button and the remembered modifiers, so later pointer messages do not
  // carry keys whose release was not seen.
  recording.mapper.forgetHeldInput();
  EXPECT_FALSE(recording.mapper.heldButton());
  // Rules out the move throttle, so the hover is sent and its modifiers can be read.
  recording.now += 1000;
  recording.mapper.pointerHover({700, 450}, kCanvas);
  EXPECT_EQ(recording.last()["ctrl"], false);
  EXPECT_EQ(recording.last()["alt"], false);
}

TEST(TextBarText, GoesInPiecesThatNeverSplitACharacter) {
  // Empty text gives no pieces at all, not one empty piece.
  EXPECT_TRUE(RemoteInputMapper::textPieces(QString()).empty());
  EXPECT_EQ(RemoteInputMapper::textPieces(QStringLiteral("안녕 hello")),
            std::vector<std::string>{"안녕 hello"});

  // Emoji are two UTF-16 units: a piece boundary falls between whole characters only.
  const QString emoji = QStringLiteral("😀");
  // The leading letter puts each emoji at an odd UTF-16 offset, so a cut at an even offset would
  // fall inside a pair. In UTF-8 the whole text is 1 + 1500 × 4 + 3 = 6004 bytes, too much for one
  // piece of 4096 and little enough for two.
  QString longText = QStringLiteral("a");
  for (int i = 0; i < 1500; ++i) longText += emoji;
  longText += QStringLiteral("한");
  const auto pieces = RemoteInputMapper::textPieces(longText);
  ASSERT_EQ(pieces.size(), 2u);
  std::string joined;
  for (const std::string& piece : pieces) {
    // The size of a std::string is in UTF-8 bytes, which is the unit of the limit, not characters.
    EXPECT_LE(piece.size(), 4096u) << "a piece the host would drop";
    EXPECT_FALSE(QString::fromStdString(piece).isEmpty());
    EXPECT_FALSE(QString::fromStdString(piece).back().isHighSurrogate()) << "a piece ends inside a character";
    joined += piece;
  }
  // Joining the pieces must give back the same text, so nothing is lost or repeated at the cut.
  EXPECT_EQ(QString::fromStdString(joined), longText);

  RecordingMapper recording;
  recording.mapper.text(longText);
  // Each piece becomes a message of its own, in the order of the text.
  ASSERT_EQ(recording.sent.size(), 2u);
  EXPECT_EQ(recording.sent[0]["type"], "text");
  EXPECT_EQ(recording.sent[0]["text"], pieces[0]);
}

}  // namespace
}  // namespace quorvex::viewer::testing
