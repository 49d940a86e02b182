/*
 * Tests the clipboard sync and the Qt clipboard service together on a real X server, with a
 * separate Xlib client as the other program. Either the client copies and the text must arrive in
 * sent, or the sync applies remote text and the client must be able to paste it. The test's thread
 * has to keep Qt's event loop running meanwhile, since Qt answers paste requests from there.
 * Server and application serve the whole suite; client and sync are new for each test.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/services/host_clipboard_sync.hpp"
#include "host/services/platform/qt_clipboard_service.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "tests/host/services/xlib_clipboard_peer.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::XlibClipboardPeer;
using testing::XvfbDisplay;

constexpr auto kPollInterval = 30ms;

const std::vector<std::string> kTexts = {
    "plain ascii",
    "한글 클립보드 ✓ 🙂",
    "two\nlines\twith tab",
};

// One Xvfb and one QGuiApplication (xcb) for the whole suite: Qt allows a single GUI
// application per process, and it must go before its X server does.
class QtClipboardX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new XvfbDisplay();
    // Without a server no application is made; SetUp() then fails each test with the reason before
    // it touches Qt.
    if (!xvfb_->started()) return;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QGuiApplication keeps references to argc and argv, so they are static to outlive it.
    static int argc = 1;
    static char name[] = "quorvex-clipboard-test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }

  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(xvfb_->started()) << xvfb_->failure();
    peer = std::make_unique<XlibClipboardPeer>(xvfb_->name());
    ASSERT_TRUE(peer->connected());
    sync = std::make_unique<HostClipboardSync>(std::make_unique<QtClipboardService>(), kPollInterval);
    sync->setOnLocalClipboardText([this](const std::string& text) { sent.push_back(text); });
    sync->start();
    ASSERT_TRUE(testing::waitUntil([&] { return sync->isPolling(); }));
  }

  void TearDown() override {
    sync.reset();
    peer.reset();
  }

  // The other client copies; the test's thread keeps Qt's event loop running meanwhile.
  void copyFromPeer(const std::string& text) {
    peer->copy(text);
    // copy() only queues the work for the client's thread, so it isn't done when the call returns.
    ASSERT_TRUE(testing::waitUntil([&] { return peer->owns(); }));
  }

  // Gives nullopt both when no answer came within 2 seconds and when the owner had no text.
  std::optional<std::string> pasteInPeer() {
    peer->requestPaste();
    if (!testing::waitUntil([&] { return peer->pasted().has_value(); }, 2s)) return std::nullopt;
    return *peer->pasted();
  }

  static inline XvfbDisplay* xvfb_ = nullptr;
  static inline QGuiApplication* app_ = nullptr;
  std::unique_ptr<XlibClipboardPeer> peer;
  std::unique_ptr<HostClipboardSync> sync;
  std::vector<std::string> sent;
};

TEST_F(QtClipboardX11Test, TextCopiedByAnotherClientIsSent) {
  for (const auto& text : kTexts) {
    SCOPED_TRACE(text);
    sent.clear();
    copyFromPeer(text);
    EXPECT_TRUE(testing::waitUntil([&] { return !sent.empty(); }));
    EXPECT_EQ(sent, std::vector<std::string>{text});
  }
}

TEST_F(QtClipboardX11Test, RemoteTextIsOnClipboardForOtherClientsAndNotSentBack) {
  for (const auto& text : kTexts) {
    SCOPED_TRACE(text);
    sync->applyRemoteText(text);
    std::optional<std::string> pasted;
    // The remote text is applied later, from the event loop, so early pastes may still get the old
    // content; asking again until it matches covers that.
    EXPECT_TRUE(testing::waitUntil([&] {
      pasted = pasteInPeer();
      return pasted == text;
    })) << "pasted: " << pasted.value_or("<nothing>");
    // Polls run in order: once a later copy has been sent, an echo would have come first.
    copyFromPeer("marker after " + text);
    ASSERT_TRUE(testing::waitUntil([&] { return !sent.empty(); }));
    EXPECT_EQ(sent, std::vector<std::string>{"marker after " + text}) << "the viewer's own text came back";
    sent.clear();
  }
}

TEST_F(QtClipboardX11Test, CopiesAfterRemoteTextAreStillSent) {
  sync->applyRemoteText("from the viewer");
  // Waits until the remote text is really on the clipboard. Otherwise its queued write could come
  // after the client's copy and replace it.
  ASSERT_TRUE(testing::waitUntil([&] { return pasteInPeer() == "from the viewer"; }));
  copyFromPeer("copied on the host");
  EXPECT_TRUE(testing::waitUntil([&] { return !sent.empty(); }));
  EXPECT_EQ(sent, std::vector<std::string>{"copied on the host"});
}

TEST_F(QtClipboardX11Test, NothingIsSentAfterStop) {
  sync->stop();
  ASSERT_TRUE(testing::waitUntil([&] { return !sync->isPolling(); }));
  copyFromPeer("after stop");
  // No poll is left to wait for, so running what is already queued is enough to show a late send.
  testing::runPostedEvents();
  EXPECT_FALSE(sync->isPolling());
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace quorvex::host
