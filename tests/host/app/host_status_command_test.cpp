#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "common/protocol/atomic_file.hpp"
#include "tests/fixtures/fake_host_process.hpp"
#include "tests/fixtures/openssl_cli.hpp"
#include "tests/fixtures/private_session_bus.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::host {
namespace {

using testing::runShell;
using testing::TempDir;

// Runs the real QuorvexHost with a private HOME and no display.
class QuorvexHostCommand : public ::testing::Test {
 protected:
  // Standard error is dropped unless `withErrors`, which mixes it into the answer.
  std::string run(const std::string& arguments, int* exitCode = nullptr, bool withErrors = false) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QUORVEX_RELAY_URL -u QUORVEX_SIGNALING_URL HOME='" +
                                home.path().string() + "' '" QUORVEX_HOST_EXECUTABLE "' " + arguments +
                                (withErrors ? " 2>&1" : " 2>/dev/null") + "; echo \"exit=$?\"";
    std::string output = runShell(command);
    const auto marker = output.rfind("exit=");
    if (exitCode) *exitCode = std::stoi(output.substr(marker + 5));
    output.resize(marker);
    return output;
  }

  nlohmann::json status(const std::string& arguments) {
    const std::string output = run(arguments);
    // The first line break must also be the last character, which rules out a second line or stray
    // text after the JSON. Empty output gets past this comparison, but parse() then throws.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
    return nlohmann::json::parse(output);
  }

  std::filesystem::path configDir() const { return home.path() / ".config/halvern-quorvex"; }

  // Does not throw: a file that can't be read gives a null value, and broken JSON gives a
  // discarded one because exceptions are turned off.
  nlohmann::json stateFile() const {
    const auto bytes = readWholeFile(configDir() / "host-state.json");
    return bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false) : nlohmann::json();
  }

  // The mask drops the file type and keeps the nine permission bits. `info` starts as zero, so a
  // missing file gives 0 and fails the comparison with 0700 or 0600.
  static unsigned permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }

  TempDir home;
};

TEST_F(QuorvexHostCommand, StatusJsonOnANewAccountWritesNothing) {
  const auto first = status("--status-json");
  const auto second = status("--status-json");
  const std::vector<std::string> kKeys = {"ok", "deviceId", "deviceName", "accountId", "displayName",
                                          "hasPin", "fingerprint", "screenCaptureGranted", "accessibilityGranted",
                                          "daemonRunning", "daemonPid", "statusText", "isRemoteActive",
                                          "captureBackend", "captureBackendReason"};
  ASSERT_EQ(first.size(), kKeys.size());
  for (const auto& key : kKeys) EXPECT_TRUE(first.contains(key)) << key;
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["deviceId"], "");
  EXPECT_EQ(first["hasPin"], false);
  EXPECT_EQ(first["daemonRunning"], false);
  EXPECT_EQ(first["daemonPid"], 0);
  EXPECT_EQ(first["statusText"], "⏸ 호스트 대기 꺼짐");
  EXPECT_EQ(first["screenCaptureGranted"], false) << "no display";
  EXPECT_EQ(first["accessibilityGranted"], false) << "no display";
  EXPECT_EQ(first["captureBackend"], "x11") << "not a Wayland session";
  EXPECT_EQ(first["fingerprint"].get<std::string>().size(), 64u);
  EXPECT_NE(first["fingerprint"], second["fingerprint"]) << "the key existed only in memory";
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

TEST_F(QuorvexHostCommand, PermissionOptionsCreatePrivateFilesAndKeepTheIdentity) {
  // The first option finds an empty HOME and creates the files. The other two run on what it left,
  // so reopening existing files is covered as well.
  for (const char* option : {"--request-accessibility", "--request-screen-capture", "--reset-tcc-permissions"}) {
    int exitCode = -1;
    const std::string output = run(option, &exitCode);
    EXPECT_EQ(exitCode, 0) << option;
    EXPECT_EQ(nlohmann::json::parse(output)["ok"], true) << option;
  }
  EXPECT_EQ(permissionsOf(configDir()), 0700u);
  EXPECT_EQ(permissionsOf(configDir() / "host-state.json"), 0600u);
  EXPECT_EQ(permissionsOf(configDir() / "host-secrets.sealed"), 0600u);
  // Two runs now agree on the fingerprint because the key is on disk, unlike on a new account,
  // where it changes from run to run.
  EXPECT_EQ(status("--status-json")["fingerprint"], status("--status-json")["fingerprint"]);
}

TEST_F(QuorvexHostCommand, SelfTestWinsOverStatusJsonAndTouchesNoFile) {
  int exitCode = -1;
  const std::string output = run("--status-json --self-test", &exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(output.rfind("✅ QuorvexHost Self-Test OK | Ed25519+SCRAMv2+DTLS FP: ", 0), 0u) << output;
  // regex_match needs the whole output to fit and `.` does not match a line break, so exactly one
  // line is accepted. The fingerprint is cut to 16 hex digits, and the SDP line count must start
  // with 1 to 9, which excludes zero.
  const std::regex line(R"(.*FP: [0-9a-f]{16}\.\.\. \| SDP lines: [1-9][0-9]*\n)");
  EXPECT_TRUE(std::regex_match(output, line)) << output;
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

TEST_F(QuorvexHostCommand, StopDaemonStopsTheRunningAgentAndReportsItGone) {
  status("--request-accessibility");  // creates the config dir
  // A real process with its own pid, so that stopping it can be observed and the pid in the status
  // file belongs to something alive.
  testing::FakeHostProcess agent;
  writeFileAtomically(configDir() / "runtime-status.json",
                      bytesOf(nlohmann::json{{"pid", agent.pid()}, {"running", true}, {"statusText", "🟢 온라인 · 언제든 접속 가능"},
                                             {"isRemoteActive", true}}
                                  .dump()));
  // Shows that the agent counts as running before the stop. Without this, the checks after it
  // could pass on a host that had not noticed the agent at all.
  const auto before = status("--status-json");
  EXPECT_EQ(before["daemonRunning"], true);
  EXPECT_EQ(before["daemonPid"], agent.pid());
  EXPECT_EQ(before["isRemoteActive"], true);

  // Stopping answers with the same kind of status line. The process and its status file are
  // checked too, since the answer alone would not prove that either is gone.
  const auto after = status("--stop-daemon");
  EXPECT_EQ(after["daemonRunning"], false);
  EXPECT_EQ(after["statusText"], "⏸ 호스트 대기 꺼짐");
  EXPECT_TRUE(agent.hasExited());
  EXPECT_FALSE(std::filesystem::exists(configDir() / "runtime-status.json"));
}

// A help request anywhere on the line ends with exit code 0, and a mistake ends with 2, even next
// to a valid command such as `--status-json`. Neither may create the config directory.
TEST_F(QuorvexHostCommand, UsageAndUnknownOptionsAnswerWithoutStartingAnythingOrTouchingFiles) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* startOfOutput;
  };
  const Case kCases[] = {
      {"--help", 0, "Usage: QuorvexHost [--relay-url URL] [OPTION]\n"},
      {"--daemon -h", 0, "Usage: QuorvexHost"},
      {"--bogus", 2, "QuorvexHost: unknown option '--bogus' (see QuorvexHost --help)\n"},
      {"--status-json --relay-url", 2, "QuorvexHost: option --relay-url needs an address"},
      {"--relay-url relay.example:8787 --status-json", 2, "QuorvexHost: --relay-url 'relay.example:8787' is not"},
  };
  for (const auto& c : kCases) {
    int exitCode = -1;
    // Error output is mixed in so that messages can be compared whichever stream they are written
    // to.
    const std::string output = run(c.arguments, &exitCode, /*withErrors=*/true);
    EXPECT_EQ(exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(output.rfind(c.startOfOutput, 0), 0u) << c.arguments << ": " << output;
    // Errors must fit on one line. The usage text is exempt.
    if (c.exitCode == 2) {
      EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line: " << output;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

TEST_F(QuorvexHostCommand, RelayUrlIsKeptAndADifferentRelayDropsTheAccountLink) {
  // This run creates the state file edited below, and its fingerprint is kept to show that the
  // identity survives the move to another relay.
  const std::string key = status("--request-accessibility")["fingerprint"];
  auto state = stateFile();
  state["accountId"] = "acct_1";
  state["displayName"] = "Ada";
  state["deviceId"] = "dev_1";
  writeFileAtomically(configDir() / "host-state.json", bytesOf(state.dump()), 0600);
  ASSERT_EQ(status("--status-json")["deviceId"], "dev_1");

  // The stored address is passed back with a slash added. It must be recognised as the same relay,
  // or repeating the option on every start would unlink the host.
  const auto sameRelay = status("--relay-url " + state["serverHttpBase"].get<std::string>() + "/ --status-json");
  EXPECT_EQ(sameRelay["deviceId"], "dev_1") << "the same relay keeps the link";

  // A new relay drops the device and account ids, which belonged to the old one. The address is
  // stored even though the command itself only asks for the status.
  const auto moved = status("--relay-url https://relay.site.example:8443/ --status-json");
  EXPECT_EQ(moved["deviceId"], "");
  EXPECT_EQ(moved["accountId"], "");
  EXPECT_EQ(moved["fingerprint"], key) << "the identity stays";
  const auto kept = stateFile();
  EXPECT_EQ(kept["serverHttpBase"], "https://relay.site.example:8443");
  // The signaling address is derived from the HTTP one: https becomes wss, host and port stay, and
  // /ws/remote is added.
  EXPECT_EQ(kept["serverWsUrl"], "wss://relay.site.example:8443/ws/remote");
}

}  // namespace
}  // namespace quorvex::host

namespace quorvex::host {
namespace {

// A Wayland session whose bus has no Mutter services (KDE, Sway, ...): the host says so in
// words and claims neither capture nor input, instead of streaming a black XWayland screen.
TEST_F(QuorvexHostCommand, AWaylandDesktopWithoutMutterIsNamedAndNothingIsGranted) {
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.started()) << bus.failure();
  const auto answer = nlohmann::json::parse(
      runShell("env -u DISPLAY -u QUORVEX_RELAY_URL XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 "
               "DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' HOME='" + home.path().string() + "' '" +
               QUORVEX_HOST_EXECUTABLE "' --status-json 2>/dev/null"));
  EXPECT_EQ(answer["captureBackend"], "wayland-unsupported");
  const std::string reason = answer["captureBackendReason"];
  EXPECT_NE(reason.find("org.gnome.Mutter.RemoteDesktop"), std::string::npos) << reason;
  EXPECT_NE(reason.find("org.gnome.Mutter.ScreenCast"), std::string::npos) << reason;
  EXPECT_EQ(answer["screenCaptureGranted"], false);
  EXPECT_EQ(answer["accessibilityGranted"], false);
}

}  // namespace
}  // namespace quorvex::host
