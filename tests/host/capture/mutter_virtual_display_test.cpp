/*
 * Runs a headless GNOME session and checks that a display preset becomes a virtual monitor that
 * can be recorded at the preset's size. The capture service and the preset manager are built on
 * one shared remote desktop session, which is how a preset applied through the manager shows up in
 * the service's display list. The tests are skipped when the desktop is not installed, but fail
 * when it is installed and does not start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/platform/mutter_screen_capture_service.hpp"
#include "host/capture/platform/mutter_virtual_display_service.hpp"
#include "host/capture/virtual_display_manager.hpp"
#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/qt_wait.hpp"

namespace quorvex::host {
namespace {

using testing::HeadlessGnomeSession;

class MutterVirtualDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop.notInstalled()) GTEST_SKIP() << desktop.failure();
    ASSERT_TRUE(desktop.started()) << desktop.failure();
    auto connected = MutterRemoteDesktopSession::connect(desktop.busAddress());
    ASSERT_TRUE(connected.ok()) << connected.error().description;
    session = connected.value();
    service = std::make_unique<MutterScreenCaptureService>(session);
    manager = std::make_unique<VirtualDisplayManager>(std::make_unique<MutterVirtualDisplayService>(session));
  }

  // Records the display and waits for a frame; its size.
  std::optional<std::pair<int, int>> firstFrameSize(std::uint32_t displayID) {
    // The frame callback keeps references to lock and size, so both are declared before stream and
    // outlive it.
    std::mutex lock;
    std::optional<std::pair<int, int>> size;
    CaptureStreamConfig config;
    config.displayID = displayID;
    config.showsCursor = false;
    auto stream = service->startStream(config, {[&](const webrtc::VideoFrame& frame) {
                                                  std::lock_guard guard(lock);
                                                  size = std::pair{frame.width, frame.height};
                                                },
                                                nullptr, nullptr});
    EXPECT_TRUE(stream.ok()) << (stream.ok() ? "" : stream.error().description);
    if (!stream.ok()) return std::nullopt;
    // A timeout is not reported here: size stays empty, and the caller's comparison with a pair of
    // numbers fails instead.
    testing::waitUntil([&] {
      std::lock_guard guard(lock);
      return size.has_value();
    });
    // While recorded, Mutter lists the virtual monitor too; it is still one display to us.
    if (displayID == MutterScreenCaptureService::kVirtualDisplayID) {
      EXPECT_EQ(session->monitors().valueOr({}).size(), 2u);
      EXPECT_EQ(service->listDisplays().valueOr({}).size(), 2u);
    }
    stream.value()->stop();
    std::lock_guard guard(lock);
    return size;
  }

  HeadlessGnomeSession desktop{{1280, 720}};
  std::shared_ptr<MutterRemoteDesktopSession> session;
  std::unique_ptr<MutterScreenCaptureService> service;
  std::unique_ptr<VirtualDisplayManager> manager;
};

TEST_F(MutterVirtualDisplayTest, APresetIsRecordedAsAVirtualMonitorOfItsSizeAndNativeGoesBack) {
  const struct {
    const char* preset;
    int width, height;
  } cases[] = {{"mbp14_retina", 1512, 982}, {"fhd_1x", 1920, 1080}, {"qhd_retina", 2560, 1440}};
  for (const auto& c : cases) {
    ASSERT_TRUE(manager->applyPreset(c.preset)) << c.preset;
    ASSERT_EQ(manager->activeVirtualDisplayID(), std::optional(MutterScreenCaptureService::kVirtualDisplayID));
    auto displays = service->listDisplays();
    ASSERT_TRUE(displays.ok());
    ASSERT_EQ(displays.value().size(), 2u) << "the monitor and the preset's virtual monitor";
    // Bounds and frame share one size, also for the retina presets: mbp14_retina gives bounds of
    // 1512×982 and a frame of 1512×982, not a doubled one.
    EXPECT_EQ(displays.value().back().bounds, (DesktopRect{0, 0, double(c.width), double(c.height)}));
    EXPECT_EQ(firstFrameSize(MutterScreenCaptureService::kVirtualDisplayID), std::pair(c.width, c.height)) << c.preset;
  }
  ASSERT_TRUE(manager->applyPreset("native"));
  auto displays = service->listDisplays();
  ASSERT_TRUE(displays.ok());
  ASSERT_EQ(displays.value().size(), 1u);
  // With native applied the frame comes from the real monitor, whose 1280×720 is the size the
  // desktop fixture was created with.
  EXPECT_EQ(firstFrameSize(service->mainDisplayID()), std::pair(1280, 720));
  // Polled, because the monitor may leave Mutter's list some time after the recording has been
  // stopped.
  EXPECT_TRUE(testing::waitUntil([&] { return session->monitors().valueOr({}).size() == 1; }))
      << "the virtual monitor outlived its recording";
}

}  // namespace
}  // namespace quorvex::host
