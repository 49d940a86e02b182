/*
 * Sends input through the Mutter poster into a headless GNOME session and checks what a Wayland
 * client there receives. The fixture connects a remote desktop session, records the screen through
 * that same session, starts the probe client and warms up its window before a test begins. From
 * then on a test posts an event and waits until the probe reports a matching one, because delivery
 * passes through the compositor and takes time. The suite is skipped where the desktop is not
 * installed, but a desktop that is installed and fails to start is a failure.
 */
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/platform/mutter_screen_capture_service.hpp"
#include "host/input/key_map.hpp"
#include "host/input/platform/mutter_input_event_poster.hpp"
#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"

namespace quorvex::host {
namespace {

using testing::HeadlessGnomeSession;
using testing::WaylandProbeClient;

// The desktop and the capture stream share this size, so posted coordinates and those the probe
// reports can be compared without scaling.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// X keycodes, which Wayland clients report, are evdev codes plus 8.
constexpr int kXKeycodeOffset = 8;

class MutterInputTest : public ::testing::Test {
 protected:
  // The order is fixed: the session must exist before the stream that records through it, and
  // frames must flow before input is tried. The probe window has to be ready before the warm-up,
  // which listens to it.
  void SetUp() override {
    if (desktop.notInstalled()) GTEST_SKIP() << desktop.failure();
    ASSERT_TRUE(desktop.started()) << desktop.failure();
    auto connected = MutterRemoteDesktopSession::connect(desktop.busAddress());
    ASSERT_TRUE(connected.ok()) << connected.error().description;
    session = connected.value();
    // Input goes to the session that records the screen, as during a remote session.
    MutterScreenCaptureService service(session);
    CaptureStreamConfig config;
    config.displayID = service.mainDisplayID();
    config.width = kWidth;
    config.height = kHeight;
    config.showsCursor = false;
    // The callback writes to the fixture, so the stream must not outlive `frames`.
    auto stream = service.startStream(config, {[this](const webrtc::VideoFrame&) { ++frames; }, nullptr, nullptr});
    ASSERT_TRUE(stream.ok()) << stream.error().description << "\n" << desktop.mutterLog();
    // Kept in the fixture so that recording goes on during the test; the service that started it
    // is gone when SetUp returns.
    capture = std::move(stream.value());
    ASSERT_TRUE(testing::waitUntil([&] { return frames > 0; }));
    probe = std::make_unique<WaylandProbeClient>(desktop);
    ASSERT_TRUE(probe->waitUntilReady()) << probe->output();
    poster = std::make_unique<MutterInputEventPoster>(session);
    // A window's first pointer event is its enter and its first key comes with the focus:
    // until each has happened once, an event can be swallowed. Repeated until the probe hears one.
    ASSERT_TRUE(repeatUntilHeard([&] { session->notifyPointerMotion({2, 2}); }, "move"));
    ASSERT_TRUE(repeatUntilHeard(
        [&] {
          // Shift types no text, so repeating it leaves the probe's typed text alone. It is
          // released in the same attempt and is not held when the next one starts.
          session->notifyKeycode(KEY_LEFTSHIFT, true);
          session->notifyKeycode(KEY_LEFTSHIFT, false);
        },
        "keyup"));
  }

  // Sends at least once and gives up after 20 attempts of 500 ms, about 10 seconds. Suited to
  // input that may be repeated without harm, since `send` can run several times.
  bool repeatUntil(const std::function<void()>& send, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      send();
      if (testing::waitUntil(done, std::chrono::milliseconds(500))) return true;
    }
    return false;
  }

  // Like repeatUntil, but waits for an event of the given kind from the probe.
  bool repeatUntilHeard(const std::function<void()>& send, const char* kind) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      send();
      if (probe->waitFor([&](const QJsonObject& event) { return event["event"] == kind; }, std::chrono::milliseconds(500))) {
        return true;
      }
    }
    return false;
  }

  // Without `match` the kind alone decides. The null test comes first because calling an empty
  // std::function throws.
  bool waitForEvent(const char* kind, const std::function<bool(const QJsonObject&)>& match = nullptr) {
    return probe->waitFor([&](const QJsonObject& event) { return event["event"] == kind && (!match || match(event)); });
  }

  // Members are destroyed from the bottom up, so the poster, stream, session and probe are gone
  // before the desktop they talk to.
  HeadlessGnomeSession desktop{{kWidth, kHeight}};
  std::unique_ptr<WaylandProbeClient> probe;
  std::shared_ptr<MutterRemoteDesktopSession> session;
  // Declared above `capture` so that the stream, whose callback counts here, is destroyed first.
  // Being atomic, it can be counted up on another thread while SetUp polls it.
  std::atomic<int> frames{0};
  std::unique_ptr<CaptureStream> capture;
  std::unique_ptr<MutterInputEventPoster> poster;
};

// A key is identified by its position and by the text it yields. KEY_A is evdev 30, so the probe
// has to report scan code 38 with "a". For Shift+B no Shift key is posted: the flag alone must
// produce the capital.
TEST_F(MutterInputTest, KeysArriveByTheirPositionWithTheirModifiers) {
  const struct {
    std::uint16_t virtualKey;
    std::uint64_t flags;
    int evdevCode;
    const char* text;
  } cases[] = {
      {0, 0, KEY_A, "a"},                          // A
      {11, kShiftFlag, KEY_B, "B"},                // Shift+B from the event's flags
      {18, 0, KEY_1, "1"},                         // 1
      {36, 0, KEY_ENTER, "\r"},                    // Return
      {123, 0, KEY_LEFT, ""},                      // Left arrow
  };
  for (const auto& key : cases) {
    poster->postKey(key.virtualKey, true, key.flags, false);
    // The release keeps keys from staying down and repeating into the next case.
    poster->postKey(key.virtualKey, false, key.flags, false);
    EXPECT_TRUE(waitForEvent("keydown", [&](const QJsonObject& event) {
      return event["scan"].toInt() == key.evdevCode + kXKeycodeOffset && event["text"].toString() == key.text;
    })) << "virtual key " << key.virtualKey << " never arrived as evdev " << key.evdevCode << "\n" << probe->output();
  }
}

TEST_F(MutterInputTest, TextArrivesByKeysym) {
  poster->postUnicodeText(u"Hi, there!");
  // Compares the end of the typed text, so anything typed earlier does not matter.
  EXPECT_TRUE(testing::waitUntil([&] { return probe->typedText().endsWith(QStringLiteral("Hi, there!")); }))
      << probe->typedText().toStdString();
}

// The layout has no key for Hangul (nor for most non-ASCII text), so such text is pasted;
// the clipboard then offers what it held before.
TEST_F(MutterInputTest, HangulAndOtherTextOutsideTheLayoutArriveWhole) {
  probe->copy(QStringLiteral("earlier clipboard"));
  // The clipboard must hold the earlier text before the first paste, or there would be nothing to
  // give back.
  ASSERT_TRUE(probe->waitFor([](const QJsonObject& event) { return event["event"] == "clipboard"; }));
  const QString texts[] = {QStringLiteral("한글 입력"), QStringLiteral("café ☕ 😀")};
  for (const QString& text : texts) {
    poster->postUnicodeText(text.toStdU16String());
    EXPECT_TRUE(testing::waitUntil([&] { return probe->typedText().endsWith(text); }))
        << "typed: " << probe->typedText().toStdString() << "\n" << probe->output();
  }
  // Plain letters after two pasted texts show that normal typing still works once the clipboard
  // has been used.
  poster->postUnicodeText(u"ok");
  EXPECT_TRUE(testing::waitUntil([&] { return probe->typedText().endsWith(QStringLiteral("ok")); }));
  // A paste by hand, a moment later, gets what the clipboard held before.
  const auto pastedEarlier = [&] {
    // One snapshot serves the whole check, so both iterators belong to the same list even if new
    // events arrive.
    const auto events = probe->events();
    // The last event must be a key release, which tells that the chord has run its course. The
    // paste is looked for among the last six events; the min keeps the start inside a shorter
    // list.
    return !events.empty() && events.back()["event"] == "keyup" &&
           std::any_of(events.end() - std::min<std::ptrdiff_t>(6, std::ptrdiff_t(events.size())), events.end(),
                       [](const QJsonObject& event) {
                         return event["event"] == "paste" && event["text"] == "earlier clipboard";
                       });
  };
  // The earlier text returns with a delay, so a paste made too soon may yield something else. Such
  // an attempt is simply repeated.
  EXPECT_TRUE(repeatUntil(
      [&] {
        // V goes down and up while Ctrl is held, and Ctrl is lifted last, so no key stays down
        // between attempts.
        session->notifyKeycode(KEY_LEFTCTRL, true);
        session->notifyKeycode(KEY_V, true);
        session->notifyKeycode(KEY_V, false);
        session->notifyKeycode(KEY_LEFTCTRL, false);
      },
      pastedEarlier))
      << "the clipboard did not get its earlier text back\n" << probe->output();
}

// The points include the far corner, 1023,767. None lies within a pixel of 2,2, where the warm-up
// left the pointer, so its motion cannot satisfy the check.
TEST_F(MutterInputTest, ThePointerLandsWithinAPixelOfWhereItWasSent) {
  const DesktopPoint points[] = {{10, 10}, {512.0, 384.0}, {kWidth - 1, kHeight - 1}, {333.0, 700.0}};
  for (const auto& point : points) {
    poster->postMouse(MouseEventKind::moved, MouseButton::left, point, std::nullopt, 0);
    EXPECT_TRUE(waitForEvent("move", [&](const QJsonObject& event) {
      return std::abs(event["x"].toDouble() - point.x) <= 1.0 && std::abs(event["y"].toDouble() - point.y) <= 1.0;
    })) << "no motion near " << point.x << "," << point.y << "\n" << probe->output() << desktop.mutterLog();
  }
}

TEST_F(MutterInputTest, ButtonsPressAndReleaseWhereThePointerIs) {
  // The second column holds Qt's button values, which are bits: left 1, right 2, middle 4.
  const struct {
    MouseButton button;
    int qtButton;
  } cases[] = {{MouseButton::left, 1}, {MouseButton::right, 2}, {MouseButton::middle, 4}};
  for (const auto& click : cases) {
    poster->postMouse(MouseEventKind::down, click.button, {200, 150}, 1, 0);
    poster->postMouse(MouseEventKind::up, click.button, {200, 150}, 1, 0);
    EXPECT_TRUE(waitForEvent("press", [&](const QJsonObject& event) {
      return event["button"].toInt() == click.qtButton && std::abs(event["x"].toDouble() - 200) <= 1.0;
    })) << "button " << click.qtButton << "\n" << probe->output();
    EXPECT_TRUE(waitForEvent("release", [&](const QJsonObject& event) { return event["button"].toInt() == click.qtButton; }));
  }
}

// Compares the axis and direction, not the distance: an angleY of -120 with sign -1 gives a
// positive product and passes, while +120 or 0 does not.
TEST_F(MutterInputTest, WheelStepsAndSmoothScrollingKeepTheirDirection) {
  const struct {
    ScrollUnits units;
    std::int32_t vertical, horizontal;
    const char* field;
    int sign;
  } cases[] = {
      {ScrollUnits::line, 2, 0, "angleY", +1},   // up
      {ScrollUnits::line, -1, 0, "angleY", -1},  // down
      {ScrollUnits::line, 0, 3, "angleX", +1},   // left
      {ScrollUnits::pixel, -120, 0, "angleY", -1},
      {ScrollUnits::pixel, 0, -80, "angleX", -1},
  };
  for (const auto& scroll : cases) {
    // Marks where this case's events begin, so a wheel event from an earlier case is not taken for
    // this one.
    const std::size_t before = probe->events().size();
    poster->postScroll(scroll.units, scroll.vertical, scroll.horizontal, {300, 300}, 0);
    EXPECT_TRUE(testing::waitUntil([&] {
      const auto events = probe->events();
      for (std::size_t i = before; i < events.size(); ++i) {
        if (events[i]["event"] == "wheel" && events[i][scroll.field].toInt() * scroll.sign > 0) return true;
      }
      return false;
    })) << "scroll " << scroll.vertical << "," << scroll.horizontal << " never arrived with its direction\n"
        << probe->output();
  }
}

}  // namespace
}  // namespace quorvex::host
