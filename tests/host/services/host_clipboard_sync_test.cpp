/*
 * Drives the clipboard sync with a fake clipboard whose state the tests read and change. The
 * fixture starts the sync with text already present, waits until it polls and collects the texts
 * it reports in sent. Tests copy or apply remote text, call settle() so the sync can catch up,
 * then compare sent and the fake's write count. Without settle() a check for nothing sent could
 * pass just because nothing has run yet.
 */
#include "host/services/host_clipboard_sync.hpp"

#include <gtest/gtest.h>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/host/services/fake_clipboard_service.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::FakeClipboardService;

constexpr auto kTestPollInterval = 20ms;

class HostClipboardSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    clipboard->text = "already there";
    sync = std::make_unique<HostClipboardSync>(std::make_unique<FakeClipboardService>(clipboard), kTestPollInterval);
    sync->setOnLocalClipboardText([this](const std::string& text) { sent.push_back(text); });
    sync->start();
    ASSERT_TRUE(testing::waitUntil([&] { return sync->isPolling(); }));
  }

  // Until the sync has looked at the clipboard twice more (so anything copied before has been
  // seen); while it does not poll, until what is queued has run.
  void settle() {
    // A missing or stopped sync reads no counter, so waiting for more reads would time out.
    if (!sync || !sync->isPolling()) return testing::runPostedEvents();
    const int reads = clipboard->counterReads;
    ASSERT_TRUE(testing::waitUntil([&] { return clipboard->counterReads >= reads + 2; })) << "the sync stopped polling";
  }

  // Shared with the fake service that the sync owns, so a test can still read the write count
  // after the sync is destroyed.
  std::shared_ptr<FakeClipboardService::State> clipboard = std::make_shared<FakeClipboardService::State>();
  std::unique_ptr<HostClipboardSync> sync;
  std::vector<std::string> sent;
};

TEST_F(HostClipboardSyncTest, TextPresentAtStartIsNotSentButTheNextCopyIs) {
  settle();
  EXPECT_TRUE(sent.empty());
  clipboard->copyFromAnotherProgram("next");
  settle();
  EXPECT_EQ(sent, std::vector<std::string>{"next"});
}

// Comparing texts would miss the second copy; it has to be noticed by the clipboard's counter.
TEST_F(HostClipboardSyncTest, EveryCopyIsSentEvenOfTheSameText) {
  clipboard->copyFromAnotherProgram("same");
  settle();
  clipboard->copyFromAnotherProgram("same");
  settle();
  EXPECT_EQ(sent, (std::vector<std::string>{"same", "same"}));
}

TEST_F(HostClipboardSyncTest, OnlyTheTextPresentAtThePollIsSent) {
  clipboard->copyFromAnotherProgram("first");
  clipboard->copyFromAnotherProgram("second");
  settle();
  EXPECT_EQ(sent, std::vector<std::string>{"second"});
}

TEST_F(HostClipboardSyncTest, LocalCopiesThatAreNotSent) {
  struct Case {
    std::string name;
    std::optional<std::string> copied;
  };
  const std::vector<Case> cases = {
      {"an image only", std::nullopt},
      {"empty text", std::string()},
      {"3 MB of text", std::string(3'000'000, 'x')},
  };
  for (const auto& testCase : cases) {
    clipboard->copyFromAnotherProgram(testCase.copied);
    settle();
    EXPECT_TRUE(sent.empty()) << testCase.name << " should not be sent";
  }
  // The limit is inclusive: kMaxTextBytes bytes go through, while the 3,000,000 bytes above are
  // over it.
  clipboard->copyFromAnotherProgram(std::string(HostClipboardSync::kMaxTextBytes, 'y'));
  settle();
  EXPECT_EQ(sent.size(), 1u) << "text of exactly the limit should be sent";
}

TEST_F(HostClipboardSyncTest, RemoteTextIsWrittenAndNotEchoed) {
  sync->applyRemoteText("abc");
  // applyRemoteText() only queues the write, so the test waits for it before looking for an echo.
  ASSERT_TRUE(testing::waitUntil([&] { return clipboard->writes == 1; }));
  settle();
  EXPECT_EQ(clipboard->text, "abc");
  EXPECT_TRUE(sent.empty()) << "the viewer's own text came back as clipboard_sync";
}

TEST_F(HostClipboardSyncTest, RemoteTextOutsideTheLimitsChangesNothing) {
  sync->applyRemoteText(std::string(3'000'000, 'x'));
  sync->applyRemoteText("");
  settle();
  EXPECT_EQ(clipboard->writes, 0);
  EXPECT_EQ(clipboard->text, "already there");
}

TEST_F(HostClipboardSyncTest, StopEndsPollingAndStartSkipsWhatCameMeanwhile) {
  sync->stop();
  // stop() takes effect later; a copy made before polling has ended could still be sent.
  ASSERT_TRUE(testing::waitUntil([&] { return !sync->isPolling(); }));
  clipboard->copyFromAnotherProgram("while stopped");
  settle();
  EXPECT_TRUE(sent.empty());

  sync->start();
  // Lets the restart take the current counter before the next copy; otherwise that copy could
  // count as already seen.
  settle();
  EXPECT_TRUE(sent.empty()) << "a restart should begin from the current counter";
  clipboard->copyFromAnotherProgram("after restart");
  settle();
  EXPECT_EQ(sent, std::vector<std::string>{"after restart"});
}

TEST_F(HostClipboardSyncTest, QueuedWorkIsDroppedWithTheInstance) {
  sync->applyRemoteText("late");
  // Destroyed before the queued write has had a chance to run; settle() then runs the posted
  // events, where a leftover would show up as a write.
  sync.reset();
  settle();
  EXPECT_EQ(clipboard->writes, 0);
}

}  // namespace
}  // namespace quorvex::host
