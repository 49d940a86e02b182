#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <atomic>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/platform/mutter_screen_capture_service.hpp"
#include "host/services/platform/mutter_clipboard_service.hpp"
#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"

namespace quorvex::host {
namespace {

using testing::HeadlessGnomeSession;
using testing::WaylandProbeClient;

class MutterClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop.notInstalled()) GTEST_SKIP() << desktop.failure();
    ASSERT_TRUE(desktop.started()) << desktop.failure();
    auto connected = MutterRemoteDesktopSession::connect(desktop.busAddress());
    ASSERT_TRUE(connected.ok()) << connected.error().description;
    session = connected.value();
    clipboard = std::make_unique<MutterClipboardService>(session);
    // The clipboard belongs to the session that records the screen, as during a remote session.
    MutterScreenCaptureService service(session);
    CaptureStreamConfig config;
    config.displayID = service.mainDisplayID();
    config.showsCursor = false;
    auto stream = service.startStream(config, {[this](const webrtc::VideoFrame&) { ++frames; }, nullptr, nullptr});
    ASSERT_TRUE(stream.ok()) << stream.error().description;
    capture = std::move(stream.value());
    probe = std::make_unique<WaylandProbeClient>(desktop);
    ASSERT_TRUE(probe->waitUntilReady()) << probe->output();
    // Wayland hands the clipboard to the focused window, and lets it copy only after input.
    for (int attempt = 0; attempt < 20 && !probe->find([](const QJsonObject& e) { return e["event"] == "keyup"; }); ++attempt) {
      session->notifyKeycode(KEY_LEFTSHIFT, true);
      session->notifyKeycode(KEY_LEFTSHIFT, false);
      probe->waitFor([](const QJsonObject& e) { return e["event"] == "keyup"; }, std::chrono::milliseconds(500));
    }
  }

  HeadlessGnomeSession desktop;
  std::shared_ptr<MutterRemoteDesktopSession> session;
  std::unique_ptr<MutterClipboardService> clipboard;
  std::atomic<int> frames{0};
  std::unique_ptr<CaptureStream> capture;
  std::unique_ptr<WaylandProbeClient> probe;
};

TEST_F(MutterClipboardTest, TextTheViewerCopiedIsPastedOnTheDesktop) {
  const std::string text = "원격에서 복사한 글 — clipboard ✓";
  const auto before = clipboard->changeCount();
  clipboard->writeText(text);
  EXPECT_GT(clipboard->changeCount(), before);
  EXPECT_EQ(clipboard->readText(), text) << "our own text reads back without a round trip";
  EXPECT_TRUE(probe->waitFor([&](const QJsonObject& event) {
    return event["event"] == "clipboard" && event["text"].toString() == QString::fromStdString(text);
  })) << probe->output();
}

TEST_F(MutterClipboardTest, TextCopiedOnTheDesktopReachesTheHost) {
  const auto before = clipboard->changeCount();
  probe->copy(QStringLiteral("데스크톱에서 복사 copy 123"));
  ASSERT_TRUE(testing::waitUntil([&] { return clipboard->changeCount() > before; }))
      << "the session never heard of the new clipboard owner\n" << probe->output();
  EXPECT_EQ(clipboard->readText(), std::optional<std::string>("데스크톱에서 복사 copy 123"));
}

}  // namespace
}  // namespace quorvex::host
