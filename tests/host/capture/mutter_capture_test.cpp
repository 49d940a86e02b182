#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/platform/mutter_screen_capture_service.hpp"
#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"
#include "tests/host/capture/i420_pixels.hpp"

namespace quorvex::host {
namespace {

using testing::Bgr;
using testing::HeadlessGnomeSession;
using testing::pixelAt;
using testing::WaylandProbeClient;
using webrtc::FrameRect;
using webrtc::VideoFrame;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Pure colours survive 4:2:0 video range within a step; the window's fade-in does not.
constexpr int kExact = 2;

struct ExpectedPixel {
  int x, y;
  std::uint32_t rgb;
};
const ExpectedPixel kQuadrants[] = {
    {10, 10, WaylandProbeClient::kTopLeft},
    {kWidth / 2 - 2, kHeight / 2 - 2, WaylandProbeClient::kTopLeft},
    {kWidth / 2 + 1, 5, WaylandProbeClient::kTopRight},
    {kWidth - 1, 0, WaylandProbeClient::kTopRight},
    {0, kHeight - 1, WaylandProbeClient::kBottomLeft},
    {400, 400, WaylandProbeClient::kBottomLeft},
    {kWidth - 1, kHeight - 1, WaylandProbeClient::kBottomRight},
    {kWidth / 2 + 2, kHeight / 2 + 2, WaylandProbeClient::kBottomRight},
};

Bgr bgrOf(std::uint32_t rgb) { return {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)}; }

bool showsQuadrants(const VideoFrame& frame) {
  for (const auto& point : kQuadrants) {
    if (!pixelAt(frame, point.x, point.y).near(bgrOf(point.rgb), kExact)) return false;
  }
  return true;
}

// Keeps every frame a stream delivers (the pixels stay valid while a frame is held).
class FrameRecorder {
 public:
  CaptureStreamHandlers handlers() {
    return {[this](const VideoFrame& frame) {
              std::lock_guard guard(lock_);
              frames_.push_back(frame);
              // Hold only the newest few, as the encoder does, so the ring keeps turning.
              if (frames_.size() > 2) frames_.erase(frames_.begin());
              ++count_;
              if (frame.changed) changes_.push_back(*frame.changed);
            },
            [this](const std::string& description) {
              std::lock_guard guard(lock_);
              stopped_ = description;
            },
            nullptr};
  }
  std::optional<VideoFrame> newest() {
    std::lock_guard guard(lock_);
    if (frames_.empty()) return std::nullopt;
    return frames_.back();
  }
  int count() {
    std::lock_guard guard(lock_);
    return count_;
  }
  std::vector<std::vector<FrameRect>> changes() {
    std::lock_guard guard(lock_);
    return changes_;
  }
  // Waits until no frame has come for `quiet` (the desktop stopped changing).
  bool waitUntilQuiet(std::chrono::milliseconds quiet) {
    int seen = count();
    auto since = std::chrono::steady_clock::now();
    return testing::waitUntil([&] {
      const int now = count();
      if (now != seen) {
        seen = now;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since >= quiet;
    });
  }
  bool waitForFrame(const std::function<bool(const VideoFrame&)>& check) {
    return testing::waitUntil([&] {
      auto frame = newest();
      return frame && check(*frame);
    });
  }

 private:
  std::mutex lock_;
  std::vector<VideoFrame> frames_;
  std::vector<std::vector<FrameRect>> changes_;
  int count_ = 0;
  std::string stopped_;
};

class MutterCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop.notInstalled()) GTEST_SKIP() << desktop.failure();
    ASSERT_TRUE(desktop.started()) << desktop.failure();
    probe = std::make_unique<WaylandProbeClient>(desktop);
    ASSERT_TRUE(probe->waitUntilReady()) << probe->output();
    auto connected = MutterRemoteDesktopSession::connect(desktop.busAddress());
    ASSERT_TRUE(connected.ok()) << connected.error().description;
    session = connected.value();
    service = std::make_unique<MutterScreenCaptureService>(session);
  }

  std::unique_ptr<CaptureStream> startWholeMonitor(FrameRecorder& recorder, bool showsCursor) {
    auto displays = service->listDisplays();
    EXPECT_TRUE(displays.ok());
    if (!displays.ok() || displays.value().empty()) return nullptr;
    CaptureStreamConfig config;
    config.displayID = service->mainDisplayID();
    config.sourceRect = displays.value().front().bounds;
    config.width = kWidth;
    config.height = kHeight;
    config.showsCursor = showsCursor;
    auto stream = service->startStream(config, recorder.handlers());
    EXPECT_TRUE(stream.ok()) << (stream.ok() ? "" : stream.error().description) << "\n" << desktop.mutterLog();
    return stream.ok() ? std::move(stream.value()) : nullptr;
  }

  HeadlessGnomeSession desktop{{kWidth, kHeight}};
  std::unique_ptr<WaylandProbeClient> probe;
  std::shared_ptr<MutterRemoteDesktopSession> session;
  std::unique_ptr<MutterScreenCaptureService> service;
};

TEST_F(MutterCaptureTest, ListsTheVirtualMonitorFromDisplayConfig) {
  auto displays = service->listDisplays();
  ASSERT_TRUE(displays.ok()) << displays.error().description;
  ASSERT_EQ(displays.value().size(), 1u);
  EXPECT_EQ(displays.value().front().bounds, (DesktopRect{0, 0, kWidth, kHeight}));
  EXPECT_EQ(service->mainDisplayID(), displays.value().front().displayID);
  const auto mode = service->currentMode(displays.value().front().displayID);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->pixelWidth, kWidth);
}

TEST_F(MutterCaptureTest, FramesShowTheDesktopsPictureExactly) {
  FrameRecorder recorder;
  auto stream = startWholeMonitor(recorder, false);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(recorder.waitForFrame(showsQuadrants)) << "no frame showed the probe's quadrants";
  const auto frame = recorder.newest();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, kWidth);
  EXPECT_EQ(frame->height, kHeight);
  for (const auto& point : kQuadrants) {
    EXPECT_TRUE(pixelAt(*frame, point.x, point.y).near(bgrOf(point.rgb), kExact))
        << "at " << point.x << "," << point.y << ": " << pixelAt(*frame, point.x, point.y);
  }
}

TEST_F(MutterCaptureTest, ASmallChangeArrivesAsASmallChangedArea) {
  FrameRecorder recorder;
  auto stream = startWholeMonitor(recorder, false);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(recorder.waitForFrame(showsQuadrants));
  // Mutter fades a new window in: its frames change everything until the fade is over.
  ASSERT_TRUE(recorder.waitUntilQuiet(std::chrono::milliseconds(400))) << "the desktop never came to rest";
  const std::size_t before = recorder.changes().size();

  probe->fill(100, 100, 64, 64, 0x000000);
  ASSERT_TRUE(recorder.waitForFrame([](const VideoFrame& frame) {
    return pixelAt(frame, 132, 132).near({0, 0, 0}) && pixelAt(frame, 99, 99).near(bgrOf(WaylandProbeClient::kTopLeft));
  })) << "the painted square never arrived";

  const auto changes = recorder.changes();
  ASSERT_GT(changes.size(), before);
  long long changedArea = 0;
  bool covered = false;
  for (std::size_t i = before; i < changes.size(); ++i) {
    for (const FrameRect& rect : changes[i]) changedArea += rect.area();
  }
  // Every pixel of the square lies in what some frame named as changed.
  covered = true;
  for (int y = 100; y < 164 && covered; ++y) {
    for (int x = 100; x < 164 && covered; ++x) {
      bool named = false;
      for (std::size_t i = before; i < changes.size() && !named; ++i) {
        for (const FrameRect& rect : changes[i]) {
          if (x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom()) named = true;
        }
      }
      covered = named;
    }
  }
  EXPECT_TRUE(covered) << "no frame named the square as changed";
  EXPECT_LT(changedArea, static_cast<long long>(kWidth) * kHeight / 4)
      << "a 64×64 change was sent as most of the screen (no damage metadata?)";
}

}  // namespace
}  // namespace quorvex::host

namespace quorvex::host {
namespace {

// The pointer is drawn into the picture only when the session shows it.
TEST_F(MutterCaptureTest, ThePointerIsInThePictureOnlyWhenShown) {
  const auto pointerNear = [](const webrtc::VideoFrame& frame, int cx, int cy) {
    for (int y = cy; y < cy + 16; ++y) {
      for (int x = cx; x < cx + 16; ++x) {
        if (!pixelAt(frame, x, y).near(bgrOf(WaylandProbeClient::kTopLeft), 24)) return true;
      }
    }
    return false;
  };
  for (const bool shows : {true, false}) {
    FrameRecorder recorder;
    auto stream = startWholeMonitor(recorder, shows);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(recorder.waitForFrame(showsQuadrants));
    int step = 0;
    // Moved until a frame shows it (the session makes its pointer with the first motion).
    const bool seen = testing::waitUntil([&] {
      session->notifyPointerMotion({double(300 + (++step % 2)), 200});
      auto frame = recorder.newest();
      return frame && pointerNear(*frame, 300, 200);
    }, shows ? testing::kWaitDeadline : std::chrono::milliseconds(1500));
    EXPECT_EQ(seen, shows) << (shows ? "the pointer was not drawn" : "the pointer was drawn though hidden");
    stream->stop();
  }
}

}  // namespace
}  // namespace quorvex::host
