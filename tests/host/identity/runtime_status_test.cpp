/*
 * Tests how a host agent announces itself in a status file, how other processes read and stop it,
 * and how a lock file keeps a second agent out. Status files are written by the store or planted
 * by hand, with pids of real child processes behind them. Readers have to check the pid against
 * the running process before they believe the file, and stopping relies on the same check. The
 * lock test uses a forked child as the rival.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "store_fixture.hpp"
#include "tests/fixtures/fake_host_process.hpp"

namespace quorvex::host {
namespace {

using testing::FakeHostProcess;
using testing::StoreFixture;

std::filesystem::path statusFile(const StoreFixture& fixture) { return fixture.configDir() / "runtime-status.json"; }

// Writes past the store, so a test can plant a pid that the store itself would not write.
void writeStatus(const StoreFixture& fixture, const nlohmann::json& object) {
  fixture.write(statusFile(fixture), object.dump());
}

// The full answer for each case without a live host, including the status text shown to the user.
const LiveRuntimeStatus kNotRunning{false, std::nullopt, "⏸ 호스트 대기 꺼짐", false};

TEST(RuntimeStatus, AgentWritesAndRemovesItsStatus) {
  StoreFixture fixture;
  auto store = fixture.open();
  store->writeRuntimeStatus(true, "🟢 온라인 · 언제든 접속 가능", true);
  const auto written = nlohmann::json::parse(fixture.read(statusFile(fixture)));
  EXPECT_EQ(written["pid"], ::getpid());
  EXPECT_EQ(written["running"], true);
  EXPECT_EQ(written["isRemoteActive"], true);
  ASSERT_TRUE(written["updatedAt"].is_number_integer());
  // Five seconds of slack cover the time between writing the file and reading the clock here.
  EXPECT_NEAR(written["updatedAt"].get<double>(), static_cast<double>(::time(nullptr)), 5.0);
  EXPECT_EQ(StoreFixture::permissionsOf(statusFile(fixture)), 0600u);

  // Reporting a stopped agent deletes the file instead of storing running as false.
  store->writeRuntimeStatus(false, "", false);
  EXPECT_FALSE(std::filesystem::exists(statusFile(fixture)));
  store->writeRuntimeStatus(false, "", false);  // a missing file is fine
}

TEST(RuntimeStatus, ReadersTrustOnlyALiveHostProcess) {
  StoreFixture fixture;
  // Read-only mode still removes stale status files, as the rows with fileRemains set to false
  // demand.
  auto store = fixture.open(StoreMode::readOnly);
  FakeHostProcess host;

  // The child exits at once and is reaped by the wait below. Without the wait it would linger as a
  // zombie, and its pid would still exist.
  pid_t exitedPid = ::fork();
  if (exitedPid == 0) ::_exit(0);
  ::waitpid(exitedPid, nullptr, 0);

  struct Case {
    const char* what;
    std::string content;
    LiveRuntimeStatus expected;
    bool fileRemains;
  };
  // Two rules decide the outcome. A numeric pid that names no live host makes the file stale and
  // it is deleted; a file without a readable pid is left in place. Wrongly typed text or flag
  // falls back to the default text and false. 4294967296 is 2^32, which would become 0 if cut to
  // 32 bits.
  const Case kCases[] = {
      {"live host", nlohmann::json{{"pid", host.pid()}, {"statusText", "🟡 연결중"}, {"isRemoteActive", true}}.dump(),
       {true, host.pid(), "🟡 연결중", true}, true},
      {"live host without text or flag", nlohmann::json{{"pid", host.pid()}}.dump(),
       {true, host.pid(), "🟢 온라인 · 언제든 접속 가능", false}, true},
      {"flag of the wrong type", nlohmann::json{{"pid", host.pid()}, {"isRemoteActive", "yes"}, {"statusText", 5}}.dump(),
       {true, host.pid(), "🟢 온라인 · 언제든 접속 가능", false}, true},
      {"process that has exited", nlohmann::json{{"pid", exitedPid}}.dump(), kNotRunning, false},
      {"live process that is not a host (this test)", nlohmann::json{{"pid", ::getpid()}}.dump(), kNotRunning, false},
      {"pid 0", R"({"pid":0})", kNotRunning, false},
      {"negative pid", R"({"pid":-1})", kNotRunning, false},
      {"pid beyond 32 bits", R"({"pid":4294967296})", kNotRunning, false},
      {"no pid", R"({"running":true})", kNotRunning, true},
      {"pid as text", R"({"pid":"1"})", kNotRunning, true},
      {"not JSON", "garbage", kNotRunning, true},
  };
  for (const Case& c : kCases) {
    // Planted again for each row, since the row before may have deleted it.
    fixture.write(statusFile(fixture), c.content);
    EXPECT_EQ(store->readLiveRuntimeStatus(), c.expected) << c.what;
    EXPECT_EQ(std::filesystem::exists(statusFile(fixture)), c.fileRemains) << c.what;
  }
  std::filesystem::remove(statusFile(fixture));
  EXPECT_EQ(store->readLiveRuntimeStatus(), kNotRunning) << "no file";
}

TEST(RuntimeStatus, StopSignalsOnlyALiveHostOtherThanItself) {
  StoreFixture fixture;
  auto store = fixture.open(StoreMode::readOnly);
  FakeHostProcess host;
  writeStatus(fixture, {{"pid", host.pid()}, {"running", true}});
  // By the time this returns true, the host has ended and its status file is gone.
  EXPECT_TRUE(store->stopLiveDaemonSafely());
  EXPECT_TRUE(host.hasExited());
  EXPECT_FALSE(std::filesystem::exists(statusFile(fixture)));

  // This process is alive but runs under another name, so the pid check has to reject it. The file
  // is still removed as stale.
  FakeHostProcess unrelated("sleep");
  writeStatus(fixture, {{"pid", unrelated.pid()}});
  EXPECT_FALSE(store->stopLiveDaemonSafely());
  EXPECT_FALSE(unrelated.hasExited()) << "a foreign process is never signalled";
  EXPECT_FALSE(std::filesystem::exists(statusFile(fixture)));

  EXPECT_FALSE(store->stopLiveDaemonSafely()) << "nothing runs";
}

TEST(RuntimeStatus, StopFromInsideTheAgentSignalsNothing) {
  // The calling process itself is the "agent" here; the status names its own pid.
  StoreFixture fixture;
  FakeHostProcess host;
  // Built directly rather than through a store, because the caller's own pid has to be passed in.
  // Giving the fake host's pid makes it look as if that host were stopping itself.
  RuntimeStatusFile file(fixture.configDir(), false);
  writeStatus(fixture, {{"pid", host.pid()}});
  EXPECT_FALSE(file.stopLiveDaemonSafely(host.pid()));
  EXPECT_FALSE(host.hasExited());
}

TEST(DaemonLockTest, OneHolderPerUser) {
  StoreFixture fixture;
  auto store = fixture.open();
  ASSERT_TRUE(store->acquireSingleDaemonLock());
  // Remembered to show that a repeated call keeps the same descriptor and so the same lock.
  const int fd = store->daemonLockFd();
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(store->acquireSingleDaemonLock());
  EXPECT_EQ(store->daemonLockFd(), fd) << "the second call does not reopen the file";
  EXPECT_EQ(StoreFixture::permissionsOf(fixture.configDir() / "daemon.lock"), 0600u);

  // Another process of the same user is refused while we hold it.
  const pid_t child = ::fork();
  if (child == 0) {
    // The child makes its own lock object instead of using the inherited store, so it competes for
    // the file like a separate agent. It leaves through _exit, which skips the destructors that
    // would clean up the parent's temporary directory.
    DaemonLock other(fixture.configDir(), false);
    ::_exit(other.acquireSingleDaemonLock() ? 1 : 0);
  }
  // Exit code 0 means the child was refused, so both a normal exit and that code are required.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second agent got the lock";
}

}  // namespace
}  // namespace quorvex::host
