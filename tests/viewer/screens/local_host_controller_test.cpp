// The local host controller against a stand-in QuorvexHost: a shell script that records its
// arguments and standard input and answers with the status the test wrote for it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"

namespace quorvex::viewer {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;

// The script logs its arguments before choosing a branch, so a call counts even when the process
// is later cut short. The padding spaces make an option match as a whole word: `--stop-daemon`
// misses the `--daemon` branch and falls to the last one, while `--daemon --no-permission-prompt`
// takes it. The sync branch hands back both the answer and the exit code from files, which lets a
// test vary them separately.
constexpr const char* kFakeHost = R"SH(#!/bin/sh
dir="$(dirname "$0")"
printf '%s\n' "$*" >> "$dir/calls.log"
case " $* " in
  *" --sync-auth-stdin "*) cat > "$dir/stdin.json"; cat "$dir/sync-answer"; exit "$(cat "$dir/sync-exit")" ;;
  *" --daemon "*) exit 0 ;;
  *" --status-json "*) if [ -f "$dir/status-delay" ]; then sleep "$(cat "$dir/status-delay")"; fi; cat "$dir/status.json" ;;
  *) cat "$dir/status.json" ;;
esac
)SH";

// Gives a test its own folder, script and controller. The script finds its answer files beside
// itself, so a test changes the host's behaviour by rewriting a file between calls.
class LocalHostControllerTest : public ::testing::Test {
 protected:
  // The files are in place before the controller is built, so a process it starts finds its
  // answers. The default status has no `hasPin` and no `daemonRunning`; tests that depend on them
  // write their own status.
  void SetUp() override {
    executable = dir.path() / "QuorvexHost";
    write("QuorvexHost", kFakeHost);
    // A file made by a stream has no execute permission, and without it the script could not be
    // started as a program.
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    setStatus(Json{{"ok", true}});
    write("sync-answer", R"({"ok":true})");
    write("sync-exit", "0");
    LocalHostTimings timings;
    timings.pollInterval = 60s;  // reads happen when the test asks for them
    timings.statusTimeout = 2s;
    // Short settle times keep the stop and start sequences quick; the waits of 100ms further down
    // are five times as long.
    timings.autoStartSettle = timings.restartStopSettle = timings.enableSettle = 20ms;
    timings.stopSettle = timings.resetSettle = 20ms;
    controller = std::make_unique<LocalHostController>(
        [this] { return std::optional<QString>(QString::fromStdString(executable.string())); }, timings);
  }

  void write(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // process started afterwards reads it. Truncation keeps the tail of a longer old answer from
    // surviving.
    std::ofstream(dir.path() / name, std::ios::trunc) << content;
  }
  void setStatus(const Json& status) { write("status.json", status.dump() + "\n"); }

  std::vector<std::string> calls() const {
    // A missing log gives an empty list, which is how a test sees that no process ran.
    std::vector<std::string> lines;
    std::ifstream in(dir.path() / "calls.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int countCalls(const std::string& arguments) const {
    const auto all = calls();
    // Whole lines are compared, so `--daemon` does not count `--daemon --no-permission-prompt`.
    // That separates the start after a sync from the automatic ones.
    return static_cast<int>(std::count(all.begin(), all.end(), arguments));
  }
  Json recordedStdin() const {
    std::ifstream in(dir.path() / "stdin.json");
    // With exceptions turned off, missing or malformed input comes back as a discarded value, and
    // the comparison in the test fails instead of throwing.
    return Json::parse(in, nullptr, false);
  }

  void refresh() {
    bool done = false;
    controller->refreshStatus([&] { done = true; });
    // A fatal assertion in a helper leaves the helper alone; the calling test carries on with its
    // next line.
    ASSERT_TRUE(waitUntil([&] { return done; }, 5s)) << "the status read never ended";
  }

  // Runs an enabling to its end; the failure text, if any.
  std::optional<QString> enable(const QString& deviceName, std::optional<QString> pin) {
    // The outer optional says whether the callback came, the inner one what it brought: an empty
    // inner value is success.
    std::optional<std::optional<QString>> outcome;
    controller->syncAndEnableHost("token-1", "acc_1", deviceName, "김데모", pin,
                                  [&](std::optional<QString> failure) { outcome = failure; });
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10s)) << "enabling never ended";
    // After a time-out this returns a text, not an empty optional, so a caller expecting success
    // fails as well.
    return outcome.value_or(QString("never ended"));
  }

  // Members are destroyed in reverse order, so the controller goes before the folder its script
  // lives in.
  quorvex::testing::TempDir dir;
  std::filesystem::path executable;
  std::unique_ptr<LocalHostController> controller;
};

TEST_F(LocalHostControllerTest, StatusReadTakesEveryKeyAndDefaultsAbsentOnes) {
  EXPECT_EQ(controller->statusText(), QString::fromUtf8("⏸ 호스트 대기 꺼짐"));
  // `accessibilityGranted` is left out on purpose to test the default. `hasPin` is false because a
  // stopped agent with a PIN would be started again, which is another test's subject.
  setStatus(Json{{"ok", true}, {"deviceId", "dev_h"}, {"deviceName", "거실 PC"}, {"hasPin", false},
                 {"screenCaptureGranted", false}, {"daemonRunning", false}, {"statusText", "🟡 연결 중"}});
  refresh();
  EXPECT_EQ(controller->deviceId(), "dev_h");
  EXPECT_EQ(controller->deviceName(), QString::fromUtf8("거실 PC"));
  EXPECT_FALSE(controller->screenCaptureGranted());
  EXPECT_TRUE(controller->accessibilityGranted()) << "an absent key reads as granted";
  EXPECT_EQ(controller->statusText(), QString::fromUtf8("🟡 연결 중"));
  EXPECT_TRUE(controller->statusSeen());
  EXPECT_EQ(countCalls("--status-json"), 1);
}

TEST_F(LocalHostControllerTest, EnablingSendsTheAccountOnStandardInputAndRestartsTheAgent) {
  // The spaces around the name and the PIN must be gone in the JSON: `" 123456 "` arrives as
  // `"123456"`.
  EXPECT_EQ(enable("  작업실 PC  ", QString(" 123456 ")), std::nullopt);
  const Json expected{{"accessToken", "token-1"}, {"accountId", "acc_1"}, {"displayName", "김데모"},
                      {"deviceName", "작업실 PC"}, {"pin", "123456"}};
  EXPECT_EQ(recordedStdin(), expected) << "the token and the PIN travel only on standard input";
  const auto all = calls();
  ASSERT_FALSE(all.empty());
  // The account has to reach the host before the agent is touched, so the sync must be the first
  // call in the log.
  EXPECT_EQ(all.front(), "--sync-auth-stdin");
  EXPECT_EQ(countCalls("--stop-daemon"), 1);
  EXPECT_EQ(countCalls("--daemon"), 1) << "the agent is started with --daemon alone after a sync";
  EXPECT_FALSE(controller->isBusy());
}

TEST_F(LocalHostControllerTest, EnablingWithAnEmptyPinKeepsTheHostsPin) {
  setStatus(Json{{"ok", true}, {"hasPin", true}, {"deviceName", "기존 이름"}, {"daemonRunning", true}});
  // Writing the status file does not tell the controller anything; this read is what lets it know
  // the host's PIN and name before enabling.
  refresh();
  EXPECT_EQ(enable("", std::nullopt), std::nullopt);
  const Json sent = recordedStdin();
  // The key must be absent, not empty, so that the host is not handed a blank PIN.
  EXPECT_FALSE(sent.contains("pin"));
  EXPECT_EQ(sent.value("deviceName", ""), "기존 이름") << "an empty name falls back to the host's own";
}

TEST_F(LocalHostControllerTest, PinRulesRefuseBeforeAnythingRuns) {
  struct Case {
    bool hostHasPin;
    const char* pin;
    const char* refusal;
  };
  // For a host without a PIN, a short entry such as `12345` asks for a first PIN, while six
  // characters with a letter, `12a456`, break the digit rule. With a PIN set, an empty entry
  // passes and `12345` breaks the digit rule. `000123` passes because the PIN is text and keeps
  // its leading zeros.
  const Case cases[] = {
      {false, "", LocalHostController::kFirstPinRequired},
      {false, "12345", LocalHostController::kFirstPinRequired},
      {true, "12345", LocalHostController::kPinMustBeSixDigits},
      {true, "12a456", LocalHostController::kPinMustBeSixDigits},
      {false, "12a456", LocalHostController::kPinMustBeSixDigits},
      {true, "", nullptr},
      {false, "000123", nullptr},
  };
  for (const Case& c : cases) {
    const auto refusal = checkLocalHostPin(QString::fromUtf8(c.pin), c.hostHasPin);
    if (c.refusal) {
      EXPECT_EQ(refusal, QString::fromUtf8(c.refusal)) << c.pin << " hasPin=" << c.hostHasPin;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << c.pin << " hasPin=" << c.hostHasPin;
    }
  }
  // No status has been read here, so the controller knows of no PIN and gives the first-PIN text
  // for five digits.
  EXPECT_EQ(enable("PC", QString("12345")), QString::fromUtf8(LocalHostController::kFirstPinRequired));
  EXPECT_TRUE(calls().empty()) << "a refused PIN starts no process";
}

TEST_F(LocalHostControllerTest, RefusedLinkShowsTheHostsErrorOrTheGeneralText) {
  write("sync-exit", "1");
  write("sync-answer", R"({"ok":false,"error":"보안 PIN은 숫자 6자리여야 합니다."})");
  EXPECT_EQ(enable("PC", QString("123456")), QString::fromUtf8("보안 PIN은 숫자 6자리여야 합니다."));
  // The exit code stays 1; just the answer changes, to text that cannot be parsed and so holds no
  // error to show. This second run also needs the first refusal to have released the controller.
  write("sync-answer", "not json");
  EXPECT_EQ(enable("PC", QString("123456")), QString::fromUtf8(LocalHostController::kLinkFailed));
  EXPECT_EQ(countCalls("--daemon"), 0) << "a refused link starts no agent";
  EXPECT_FALSE(controller->isBusy());
}

TEST_F(LocalHostControllerTest, StoppedAgentWithPinStartsAgainUnlessTheUserStoppedIt) {
  setStatus(Json{{"ok", true}, {"hasPin", true}, {"daemonRunning", false}});
  refresh();
  // The start comes after the read has reported its end, so the test waits for the log line.
  ASSERT_TRUE(waitUntil([&] { return countCalls("--daemon --no-permission-prompt") == 1; }, 3s))
      << "a host with a PIN and no agent is started again";

  bool stopped = false;
  controller->stopHostDaemon(false, [&](std::optional<QString>) { stopped = true; });
  ASSERT_TRUE(waitUntil([&] { return stopped; }, 5s));
  EXPECT_TRUE(controller->userStopped());
  // The scripted status still says that the agent is not running and has a PIN, so the reads below
  // would start it again if the stop were forgotten.
  const int startsBefore = countCalls("--daemon --no-permission-prompt");
  refresh();
  refresh();
  // Gives a delayed start time to show up in the log before the count is compared.
  runEventsFor(100ms);
  EXPECT_EQ(countCalls("--daemon --no-permission-prompt"), startsBefore) << "the user stopped hosting";

  EXPECT_EQ(enable("PC", std::nullopt), std::nullopt);
  EXPECT_FALSE(controller->userStopped()) << "enabling again lifts the user's stop";
}

TEST_F(LocalHostControllerTest, SlowStatusReadChangesNothing) {
  LocalHostTimings timings;
  timings.pollInterval = 60s;
  // The limit is far below the script's delay of 3 seconds, yet `refresh` must still end within
  // its 5 seconds. The status holds values that would be visible if a late answer were taken.
  timings.statusTimeout = 300ms;
  controller = std::make_unique<LocalHostController>(
      [this] { return std::optional<QString>(QString::fromStdString(executable.string())); }, timings);
  setStatus(Json{{"ok", true}, {"deviceId", "dev_late"}, {"hasPin", true}});
  write("status-delay", "3");
  refresh();
  EXPECT_TRUE(controller->deviceId().isEmpty());
  EXPECT_FALSE(controller->statusSeen());
  EXPECT_FALSE(controller->hasPin());
}

TEST_F(LocalHostControllerTest, GrantedPermissionRestartsARunningAgentOnce) {
  // The controller must first see the permission denied, since an absent key would read as granted
  // and leave no change to notice. With the agent reported as running, the start below cannot come
  // from the rule for stopped agents.
  setStatus(Json{{"ok", true}, {"hasPin", true}, {"daemonRunning", true}, {"screenCaptureGranted", false}});
  refresh();
  setStatus(Json{{"ok", true}, {"hasPin", true}, {"daemonRunning", true}, {"screenCaptureGranted", true}});
  refresh();
  ASSERT_TRUE(waitUntil([&] { return countCalls("--daemon --no-permission-prompt") == 1; }, 3s));
  EXPECT_EQ(countCalls("--stop-daemon"), 1);
  // Reads the same granted status again: the restart belongs to the change from false to true, not
  // to the granted state.
  refresh();
  runEventsFor(100ms);
  EXPECT_EQ(countCalls("--daemon --no-permission-prompt"), 1) << "one grant, one restart";
}

TEST_F(LocalHostControllerTest, MissingEngineFailsEnablingWithItsText) {
  controller = std::make_unique<LocalHostController>([] { return std::optional<QString>(); });
  std::optional<std::optional<QString>> outcome;
  // The PIN is valid, so the PIN rules let the call through and the missing engine is what ends
  // it.
  controller->syncAndEnableHost("t", "a", "PC", "n", QString("123456"), [&](std::optional<QString> f) { outcome = f; });
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, QString::fromUtf8(LocalHostController::kEngineMissing));
}

TEST_F(LocalHostControllerTest, EngineIsFoundBesideTheProgramThenOnThePath) {
  // No file named `Quorvex` exists; the path serves to give the folder in which the engine is
  // looked for.
  const QString program = QString::fromStdString((dir.path() / "Quorvex").string());
  EXPECT_EQ(locateHostEngine(program, QString()), QString::fromStdString(executable.string()));

  quorvex::testing::TempDir elsewhere;
  const QString lonely = QString::fromStdString((elsewhere.path() / "Quorvex").string());
  EXPECT_EQ(locateHostEngine(lonely, QString()), std::nullopt);
  // The same program path that found nothing now succeeds, so the result comes from the search
  // path in the second argument.
  EXPECT_EQ(locateHostEngine(lonely, QString::fromStdString(dir.path().string())),
            QString::fromStdString(executable.string()));
}

}  // namespace
}  // namespace quorvex::viewer
