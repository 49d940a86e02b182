/*
 * Drives the capture engine against a fake capture service, so that display choice, capture size,
 * stream rebuilds, the frame gate and error handling are checked without a real screen. The first
 * tests feed tables of values to the engine's static helpers. The fixture tests change settings
 * through start and reconfigure, let the engine finish with waitUntilIdle, and then look at the
 * streams, formats and logs that were recorded. Frames, errors and layout changes are produced by
 * calling the handlers the engine handed to the fake stream.
 */
#include "host/capture/screen_capture_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "tests/host/capture/fake_screen_capture_service.hpp"

namespace quorvex::host {
namespace {

using testing::FakeScreenCapturePermission;
using testing::FakeScreenCaptureService;
using testing::RecordingFrameSink;

// Rates are held within 15 to 60 and sides within 960 to 3840, both ends included. Negative input
// lands on the lower bound, so -4 gives 15 and -1 gives 960.
TEST(CaptureClampTest, FpsAndMaxSide) {
  const std::vector<std::pair<int, int>> fps = {{10, 15}, {15, 15}, {16, 16}, {30, 30}, {60, 60}, {120, 60}, {-4, 15}};
  for (const auto& [given, stored] : fps) EXPECT_EQ(ScreenCaptureEngine::clampFps(given), stored) << given;
  const std::vector<std::pair<double, double>> sides = {{100, 960}, {960, 960}, {2560, 2560}, {5000, 3840}, {-1, 960}};
  for (const auto& [given, stored] : sides) EXPECT_EQ(ScreenCaptureEngine::clampMaxSide(given), stored) << given;
}

// The scale is maxSide divided by the longest side, held between 1 and the backing scale. For
// 1080×1920 at 2 with a limit of 2560 it is 2560 / 1920 = 1.33, which gives 1440×2560. For
// 3008×1692 the quotient is 0.85, so it is raised to 1 and the capture stays wider than the limit.
// Odd results drop to the even number below (1365×767 becomes 1364×766), and 640×360 is the
// smallest size, which also covers an empty display.
TEST(CaptureGeometryTest, CaptureSizeFromPointsBackingScaleAndMaxSide) {
  struct Case {
    double width, height, backingScale, maxSide;
    int captureWidth, captureHeight;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 1, 2560, 1920, 1080},  // capped by the backing scale
      {1920, 1080, 2, 2560, 2560, 1440},
      {1920, 1080, 2, 1280, 1920, 1080},  // never below one pixel per point
      {1512, 982, 2, 2560, 2560, 1662},   // 1662.65 rounds to 1663, made even
      {1440, 900, 2, 3840, 2880, 1800},   // scale capped at 2
      {3008, 1692, 1, 2560, 3008, 1692},
      {1365, 767, 1, 2560, 1364, 766},
      {600, 300, 1, 2560, 640, 360},
      {1080, 1920, 2, 2560, 1440, 2560},  // portrait: the height is the longest side
      {0, 0, 1, 2560, 640, 360},
  };
  for (const auto& c : cases) {
    const CaptureDisplay display{7, {0, 0, c.width, c.height}};
    // The mode holds the width in points and the width in pixels, and the backing scale is their
    // quotient: 1512 points and 3024 pixels give 2.
    const auto geometry =
        ScreenCaptureEngine::computeGeometry(display, DisplayMode{c.width, c.width * c.backingScale}, c.maxSide);
    EXPECT_EQ(geometry.captureWidth, c.captureWidth) << c.width << "x" << c.height << " @" << c.backingScale;
    EXPECT_EQ(geometry.captureHeight, c.captureHeight) << c.width << "x" << c.height << " @" << c.backingScale;
    EXPECT_EQ(geometry.displayID, 7u);
    EXPECT_EQ(geometry.bounds, display.bounds);
  }
}

TEST(CaptureGeometryTest, BackingScaleIsOneWithoutAUsableMode) {
  const CaptureDisplay display{1, {0, 0, 1920, 1080}};
  // The three unusable modes are none at all, a width below one point, and fewer pixels than
  // points (960 / 1920 would be 0.5). The limit of 3840 leaves room for a scale of 2, so a result
  // of 1920×1080 shows that the scale really was 1.
  for (const auto& mode : std::vector<std::optional<DisplayMode>>{std::nullopt, DisplayMode{0.5, 4000},
                                                                    DisplayMode{1920, 960}}) {
    const auto geometry = ScreenCaptureEngine::computeGeometry(display, mode, 3840);
    EXPECT_EQ(geometry.captureWidth, 1920);
    EXPECT_EQ(geometry.captureHeight, 1080);
  }
}

// A preferred display that is not in the list counts as no preference, and a main display that is
// not in the list gives way to the first entry: preferred 99 with main 98 ends at 10. An empty
// list yields no display, even though a preference and a main display are given.
TEST(ChooseDisplayTest, PreferredThenMainThenFirst) {
  const std::vector<CaptureDisplay> displays = {{10, {}}, {20, {}}, {30, {}}};
  struct Case {
    std::optional<std::uint32_t> preferred;
    std::uint32_t main;
    std::uint32_t chosen;
  };
  const std::vector<Case> cases = {
      {30, 20, 30}, {std::nullopt, 20, 20}, {99, 20, 20}, {99, 98, 10}, {std::nullopt, 98, 10},
  };
  for (const auto& c : cases) {
    const auto chosen = ScreenCaptureEngine::chooseDisplay(displays, c.preferred, [&] { return c.main; });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->displayID, c.chosen) << "preferred " << c.preferred.value_or(0) << ", main " << c.main;
  }
  EXPECT_FALSE(ScreenCaptureEngine::chooseDisplay({}, 10, [] { return 10u; }).has_value());
}

// The tests share State with the fake service, so they can inspect streams and inject errors after
// the service itself has moved into the engine. The engine's callbacks append to logs and
// geometries under lock.
class ScreenCaptureEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service->displays = std::vector<CaptureDisplay>{{1, {0, 0, 1512, 982}}, {2, {1512, 0, 1920, 1080}}};
    service->mode = DisplayMode{1512, 3024};
    engine = ScreenCaptureEngine::create(sink, std::make_unique<FakeScreenCaptureService>(service), permission);
    engine->setOnLog([this](const std::string& text) {
      std::lock_guard guard(lock);
      logs.push_back(text);
    });
    engine->setOnGeometryChanged([this](const HostDisplayGeometry& geometry) {
      std::lock_guard guard(lock);
      geometries.push_back(geometry);
    });
  }

  // The callbacks use lock, logs and geometries, which are declared after engine and therefore
  // destroyed before it. The engine has to be stopped and idle by then, or a late callback would
  // write to destroyed members.
  void TearDown() override {
    engine->stop();
    engine->waitUntilIdle();
  }

  void startAndWait(std::optional<std::uint32_t> preferred = std::nullopt) {
    engine->start(60, 2560, true, preferred);
    engine->waitUntilIdle();
  }

  std::shared_ptr<FakeScreenCaptureService::State> service = std::make_shared<FakeScreenCaptureService::State>();
  std::shared_ptr<FakeScreenCapturePermission> permission = std::make_shared<FakeScreenCapturePermission>();
  std::shared_ptr<RecordingFrameSink> sink = std::make_shared<RecordingFrameSink>();
  std::shared_ptr<ScreenCaptureEngine> engine;
  std::mutex lock;
  std::vector<std::string> logs;
  std::vector<HostDisplayGeometry> geometries;
};

TEST_F(ScreenCaptureEngineTest, InitialGeometryIsTheMainDisplayAt1920x1080) {
  // Before the first start the capture size is a fixed 1920×1080. It is not worked out from the
  // display's 1512×982 or from the mode's scale of 2.
  EXPECT_EQ(engine->currentGeometry(), (HostDisplayGeometry{1, {0, 0, 1512, 982}, 1920, 1080}));
  EXPECT_FALSE(engine->isActive());
}

TEST_F(ScreenCaptureEngineTest, StartBuildsAStreamAndReportsTheGeometry) {
  startAndWait();
  const auto stream = service->latest();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->config.width, 2560);
  // 2560 / 1512 is about 1.693, and 982 times that is 1662.65, which ends at 1662 after rounding
  // and evening.
  EXPECT_EQ(stream->config.height, 1662);
  EXPECT_EQ(stream->config.fps, 60);
  EXPECT_EQ(stream->config.queueDepth, 3);
  EXPECT_TRUE(stream->config.showsCursor);
  EXPECT_EQ(sink->formats, (std::vector<RecordingFrameSink::Format>{{2560, 1662, 60}}));
  const HostDisplayGeometry expected{1, {0, 0, 1512, 982}, 2560, 1662};
  EXPECT_EQ(engine->currentGeometry(), expected);
  EXPECT_EQ(geometries, std::vector<HostDisplayGeometry>{expected});
  EXPECT_EQ(logs, std::vector<std::string>{"✅ 화면 전송 시작: 2560×1662 (논리 1512×982) @ 60fps"});
}

TEST_F(ScreenCaptureEngineTest, StartStoresClampedSettingsAndReconfigureOnlyWhatIsGiven) {
  engine->start(5, 500, false, 2);
  // The getters are read without waiting for the engine, so start and reconfigure must have stored
  // the clamped values by the time they return.
  EXPECT_EQ(engine->fps(), 15);
  EXPECT_EQ(engine->maxSide(), 960.0);
  // An argument of nullopt keeps the stored value, so this call changes just the cursor setting,
  // and display 2 stays preferred.
  engine->reconfigure(std::nullopt, std::nullopt, true, std::nullopt);
  EXPECT_EQ(engine->fps(), 15);
  EXPECT_EQ(engine->maxSide(), 960.0);
  EXPECT_TRUE(engine->showsCursor());
  EXPECT_EQ(engine->preferredDisplayID(), 2u);
  engine->reconfigure(120, 5000, std::nullopt, std::optional<std::uint32_t>{});
  EXPECT_EQ(engine->fps(), 60);
  EXPECT_EQ(engine->maxSide(), 3840.0);
  EXPECT_EQ(engine->preferredDisplayID(), std::nullopt) << "present-but-empty means the main display";
  engine->waitUntilIdle();
  EXPECT_EQ(service->running(), 1) << "only one stream may feed the sink";
  // Display 1 is the main display here, so the cleared preference has reached the stream and not
  // just the getter.
  EXPECT_EQ(service->latest()->config.displayID, 1u);
}

// Without an earlier start, a change of settings must not open a stream as a side effect.
TEST_F(ScreenCaptureEngineTest, ReconfigureWhileIdleOnlyStoresSettings) {
  engine->reconfigure(30, std::nullopt, std::nullopt, std::nullopt);
  engine->waitUntilIdle();
  EXPECT_EQ(engine->fps(), 30);
  EXPECT_EQ(service->latest(), nullptr);
}

TEST_F(ScreenCaptureEngineTest, PreferredDisplayThatVanishedFallsBackToMain) {
  startAndWait(99);
  EXPECT_EQ(service->latest()->config.displayID, 1u);
  engine->reconfigure(std::nullopt, std::nullopt, std::nullopt, std::optional<std::uint32_t>(2));
  engine->waitUntilIdle();
  EXPECT_EQ(service->latest()->config.displayID, 2u);
  // The source rectangle is in desktop coordinates: the second display begins at x = 1512, where
  // the first one ends.
  EXPECT_EQ(service->latest()->config.sourceRect, (DesktopRect{1512, 0, 1920, 1080}));
}

TEST_F(ScreenCaptureEngineTest, FramesFlowOnlyWhileActiveAndUnlocked) {
  startAndWait();
  const auto stream = service->latest();
  webrtc::VideoFrame frame;
  frame.width = 4;
  // The handler is called directly on the test's thread, so whether the frame was forwarded can be
  // checked right after the call.
  stream->handlers.onFrame(frame);
  EXPECT_EQ(sink->frameCount(), 0u) << "a frame before setUnlocked(true) was forwarded";
  engine->setUnlocked(true);
  stream->handlers.onFrame(frame);
  EXPECT_EQ(sink->frameCount(), 1u);
  engine->setUnlocked(false);
  stream->handlers.onFrame(frame);
  EXPECT_EQ(sink->frameCount(), 1u);
  engine->setUnlocked(true);
  engine->stop();
  // The frame comes before waitUntilIdle on purpose: stop must close the gate at once, even if the
  // stream itself is shut down later. That is also why stopped is checked after the wait.
  stream->handlers.onFrame(frame);
  EXPECT_EQ(sink->frameCount(), 1u) << "a frame after stop was forwarded";
  engine->waitUntilIdle();
  EXPECT_TRUE(stream->stopped);
}

TEST_F(ScreenCaptureEngineTest, EachRebuildStopsThePreviousStream) {
  startAndWait();
  // The changes ask for 30 to 34 frames a second in quick succession. How many streams are built
  // on the way is left open; what counts is that one remains and that it has the last rate, 34.
  for (int i = 0; i < 5; ++i) engine->reconfigure(30 + i, std::nullopt, std::nullopt, std::nullopt);
  engine->waitUntilIdle();
  EXPECT_EQ(service->running(), 1);
  EXPECT_EQ(service->latest()->config.fps, 34);
}

TEST_F(ScreenCaptureEngineTest, StopDuringARebuildStopsItsNewStreamSilently) {
  // The hook calls stop while the rebuild is starting its stream. The engine has to notice this
  // once the stream exists, stop that stream, and announce neither the start nor its geometry.
  service->duringStart = [this] { engine->stop(); };
  startAndWait();
  ASSERT_NE(service->latest(), nullptr);
  EXPECT_TRUE(service->latest()->stopped);
  EXPECT_TRUE(logs.empty());
  EXPECT_TRUE(geometries.empty());
}

// Each failure must be logged exactly once and must not announce a geometry. The engine stays
// active, as a failed build does not count as a stop.
TEST_F(ScreenCaptureEngineTest, Failures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"no permission", [this] { permission->granted = false; },
       "⚠️ 화면 기록 권한이 필요합니다: X 디스플레이를 열어 화면을 읽을 수 없습니다."},
      {"display list error", [this] { service->displays = Error{"X11", 1, "RandR is missing"}; },
       "화면 공유 준비 오류: RandR is missing"},
      {"no display", [this] { service->displays = std::vector<CaptureDisplay>{}; },
       "캡처 가능한 모니터를 찾지 못했습니다."},
      {"start fails", [this] { service->startError = Error{"X11", 2, "MIT-SHM is missing"}; },
       "화면 공유 준비 오류: MIT-SHM is missing"},
  };
  for (const auto& c : cases) {
    permission->granted = true;
    service->startError.reset();
    logs.clear();
    geometries.clear();
    // Gives the case a fresh engine and restores the displays and the mode, so arrange has to run
    // after it or its display list would be overwritten. SetUp leaves the permission and
    // startError alone, which is why they are reset by hand above.
    SetUp();
    c.arrange();
    startAndWait();
    EXPECT_EQ(logs, std::vector<std::string>{c.report}) << c.name;
    EXPECT_TRUE(geometries.empty()) << c.name;
    EXPECT_TRUE(engine->isActive()) << c.name << ": the engine should stay active and retry on the next change";
    engine->stop();
    engine->waitUntilIdle();
  }
}

// The permission is checked before the old stream is stopped, so a refusal costs the viewer
// nothing that was already running.
TEST_F(ScreenCaptureEngineTest, MissingPermissionKeepsTheRunningStreamAndALaterChangeRetries) {
  startAndWait();
  const auto first = service->latest();
  permission->granted = false;
  engine->reconfigure(30, std::nullopt, std::nullopt, std::nullopt);
  engine->waitUntilIdle();
  EXPECT_FALSE(first->stopped) << "the existing stream should be left untouched";
  permission->granted = true;
  // All four arguments are empty, yet an active engine still rebuilds. The new stream runs at 30,
  // the rate stored by the change that was refused.
  engine->reconfigure(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  engine->waitUntilIdle();
  EXPECT_NE(service->latest(), first);
  EXPECT_EQ(service->latest()->config.fps, 30);
}

// By the time the new stream fails to start, the old one is already stopped and the current
// geometry already describes display 2. The one recorded geometry comes from the first start.
TEST_F(ScreenCaptureEngineTest, AFailedStartLeavesTheNewGeometry) {
  startAndWait();
  service->startError = Error{"X11", 2, "gone"};
  engine->reconfigure(std::nullopt, std::nullopt, std::nullopt, std::optional<std::uint32_t>(2));
  engine->waitUntilIdle();
  EXPECT_EQ(engine->currentGeometry().displayID, 2u);
  EXPECT_EQ(service->running(), 0);
  EXPECT_EQ(geometries.size(), 1u) << "no display_info for a stream that did not start";
}

TEST_F(ScreenCaptureEngineTest, AStreamThatStopsOrSeesANewLayoutIsRebuiltAndTheGeometryToldAgain) {
  struct Case {
    std::string name;
    std::function<void(FakeScreenCaptureService::Stream&)> end;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"read failure", [](auto& stream) { stream.handlers.onStoppedWithError("display unplugged"); },
       {"화면 캡처 스트림 중단: display unplugged", "✅ 화면 전송 시작: 1920×1080 (논리 1920×1080) @ 60fps"}},
      {"new screen size", [](auto& stream) { stream.handlers.onLayoutChanged(); },
       {"✅ 화면 전송 시작: 1920×1080 (논리 1920×1080) @ 60fps"}},
  };
  for (const auto& c : cases) {
    service->displays = std::vector<CaptureDisplay>{{1, {0, 0, 1512, 982}}};
    service->mode = DisplayMode{1512, 3024};
    startAndWait();
    const auto first = service->latest();
    {
      std::lock_guard guard(lock);
      logs.clear();
      geometries.clear();
    }
    // The screen changes before the stream reports anything, so the rebuild has to read the
    // display list again. Without a mode the scale is 1, hence 1920×1080 in the expected log.
    service->displays = std::vector<CaptureDisplay>{{1, {0, 0, 1920, 1080}}};
    service->mode.reset();
    // Both events lead to the same rebuild, but a stream error is logged first, while a layout
    // change is not treated as an error.
    c.end(*first);
    c.end(*first);  // a second report of the same stream is not heard
    engine->waitUntilIdle();
    EXPECT_EQ(logs, c.reports) << c.name;
    EXPECT_EQ(geometries, (std::vector<HostDisplayGeometry>{{1, {0, 0, 1920, 1080}, 1920, 1080}})) << c.name;
    EXPECT_TRUE(first->stopped) << c.name;
    EXPECT_EQ(service->running(), 1) << c.name;
    engine->stop();
    engine->waitUntilIdle();
  }
}

TEST_F(ScreenCaptureEngineTest, RestartsAfterFailuresAreBoundedUntilAFrameGetsThrough) {
  startAndWait();
  // The gate is opened so that the frames below get through to the sink, which is what ends a run
  // of failures.
  engine->setUnlocked(true);
  // A working stream between failures keeps the engine retrying.
  for (int i = 0; i < 7; ++i) {
    // The latest stream is fetched anew in each round, because the previous one has been replaced
    // and its reports no longer count.
    const auto stream = service->latest();
    stream->handlers.onFrame(webrtc::VideoFrame{});
    stream->handlers.onStoppedWithError("BadMatch");
    engine->waitUntilIdle();
    ASSERT_NE(service->latest(), stream) << "round " << i;
  }
  // A stream that never delivers, then rebuilds that fail, use up the retries.
  service->latest()->handlers.onStoppedWithError("BadMatch");
  // From here on rebuilds fail with this error until the retries run out. With four delays, for
  // example, one went to the silent stream and the other three would each log it.
  service->startError = Error{"X11", 2, "gone"};
  engine->waitUntilIdle();
  std::lock_guard guard(lock);
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), ScreenCaptureEngine::kRestartGaveUpText);
  // The rebuild of the silent stream used the first retry.
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "화면 공유 준비 오류: gone"),
            static_cast<std::ptrdiff_t>(std::size(ScreenCaptureEngine::kRestartDelaysMs)) - 1);
  EXPECT_TRUE(engine->isActive()) << "a later change should still rebuild";
}

// The stop arrives before the restart has built anything, so the stream list must still hold just
// the first stream, and that one must be stopped.
TEST_F(ScreenCaptureEngineTest, StopDuringARestartPauseEndsIt) {
  startAndWait();
  service->latest()->handlers.onStoppedWithError("BadMatch");
  engine->stop();
  engine->waitUntilIdle();
  EXPECT_EQ(service->streams.size(), 1u);
  EXPECT_EQ(service->running(), 0);
}

}  // namespace
}  // namespace quorvex::host
