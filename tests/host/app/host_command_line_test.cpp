/*
 * Table-driven checks of how the host reads its arguments. The same argument list is put to three
 * separate functions: one picks the command, one picks how the store opens, and one reports help,
 * an error or a relay address. Each row holds an argument list and the expected answer, and a
 * failing row prints one of its arguments so it can be found. The last test ties the usage text to
 * the options the check accepts.
 */
#include <gtest/gtest.h>

#include "host/app/host_command_line.hpp"

namespace quorvex::host {
namespace {

// In each row with two competing commands the losing one is typed first, so a reader that simply
// took the first argument would fail. For example `--status-json --self-test` gives selfTest, and
// `--stop-daemon --status-json` gives statusJson. Arguments that match no command leave the
// default, agent.
TEST(HostCommandLine, FirstRuleInTableOrderDecides) {
  using Args = std::vector<std::string>;
  const std::pair<Args, HostCommand> kCases[] = {
      {{}, HostCommand::agent},
      {{"--daemon", "--no-permission-prompt"}, HostCommand::agent},
      {{"--status-json", "--self-test"}, HostCommand::selfTest},
      {{"--stop-daemon", "--status-json"}, HostCommand::statusJson},
      {{"--request-accessibility", "--reset-tcc-permissions"}, HostCommand::resetTccPermissions},
      {{"--request-accessibility", "--request-screen-capture"}, HostCommand::requestScreenCapture},
      {{"--sync-auth-stdin", "--request-accessibility"}, HostCommand::requestAccessibility},
      {{"--sync-auth-stdin", "--stop-daemon"}, HostCommand::stopDaemon},
      {{"unknown", "--sync-auth-stdin"}, HostCommand::syncAuthStdin},
      // Exact, case-sensitive, whole arguments only.
      {{"--Status-json"}, HostCommand::agent},
      {{"--status-json=1"}, HostCommand::agent},
      {{"--status"}, HostCommand::agent},
      {{"-s"}, HostCommand::agent},
  };
  for (const auto& [arguments, expected] : kCases) {
    EXPECT_EQ(chooseHostCommand(arguments), expected) << (arguments.empty() ? "(none)" : arguments.front());
  }
}

// The mode follows from the options present, not from the position they hold:
// `--reset-tcc-permissions --stop-daemon` opens read-only because of its second option. Self-test
// outranks read-only when both are given, and a misspelt case such as `--Self-test` counts as
// absent.
TEST(HostCommandLine, TheStoreOpensAsTheArgumentsSayWhicheverCommandRuns) {
  using Args = std::vector<std::string>;
  const std::pair<Args, StoreMode> kCases[] = {
      {{}, StoreMode::normal},
      {{"--daemon"}, StoreMode::normal},
      {{"--sync-auth-stdin"}, StoreMode::normal},
      {{"--status-json"}, StoreMode::readOnly},
      {{"--stop-daemon"}, StoreMode::readOnly},
      {{"--reset-tcc-permissions", "--stop-daemon"}, StoreMode::readOnly},
      {{"--status-json", "--self-test"}, StoreMode::selfTest},
      {{"--Self-test"}, StoreMode::normal},
  };
  for (const auto& [arguments, expected] : kCases) {
    // The last argument names the row here, because in the two-option rows it is the one that
    // decides the mode.
    EXPECT_EQ(storeModeFor(arguments), expected) << (arguments.empty() ? "(none)" : arguments.back());
  }
}

TEST(HostCommandLine, UsageUnknownOptionsAndTheRelayAddressAreSeenBeforeAnyCommand) {
  using Args = std::vector<std::string>;
  // `help` and `error` are independent: the row `--bogus --help` expects both at once, so a caller
  // has to choose which to act on first.
  struct Case {
    Args arguments;
    bool help;
    std::optional<std::string> error;
    std::optional<std::string> relayUrl;
  };
  const Case kCases[] = {
      {{}, false, std::nullopt, std::nullopt},
      {{"--daemon", "--no-permission-prompt"}, false, std::nullopt, std::nullopt},
      {{"--status-json", "--stop-daemon", "--sync-auth-stdin", "--self-test"}, false, std::nullopt, std::nullopt},
      {{"--help"}, true, std::nullopt, std::nullopt},
      {{"-h", "--status-json"}, true, std::nullopt, std::nullopt},
      {{"--bogus", "--help"}, true, "unknown option '--bogus'", std::nullopt},
      {{"--status-json", "--Status-json"}, false, "unknown option '--Status-json'", std::nullopt},
      {{"--status-json=1"}, false, "unknown option '--status-json=1'", std::nullopt},
      {{"stray"}, false, "unknown option 'stray'", std::nullopt},
      {{"--relay-url", " http://192.168.0.5:8787/ ", "--daemon"}, false, std::nullopt, "http://192.168.0.5:8787"},
      {{"--relay-url"}, false, "option --relay-url needs an address such as http://192.168.0.10:8787", std::nullopt},
      {{"--relay-url", "192.168.0.5"},
       false,
       "--relay-url '192.168.0.5' is not a relay address (http:// or https://, host and port, no path)",
       std::nullopt},
      // The first problem is the one reported.
      {{"--one", "--two"}, false, "unknown option '--one'", std::nullopt},
  };
  for (const auto& c : kCases) {
    const HostCommandLineCheck check = checkHostCommandLine(c.arguments);
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(check.help, c.help) << what;
    EXPECT_EQ(check.error, c.error) << what;
    EXPECT_EQ(check.relayUrl, c.relayUrl) << what;
  }
}

// Keeps help text and parser in step: an option listed here must appear in the usage and also pass
// the check on its own.
TEST(HostCommandLine, UsageNamesEveryOptionItAccepts) {
  const std::string usage = hostUsageText();
  for (const char* option : {"--daemon", "--no-permission-prompt", "--status-json", "--stop-daemon", "--sync-auth-stdin",
                             "--request-screen-capture", "--request-accessibility", "--reset-tcc-permissions",
                             "--self-test", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_FALSE(checkHostCommandLine({option}).error.has_value()) << option;
  }
  // Tested apart from the loop because `--relay-url` alone is an error: it needs an address after
  // it.
  EXPECT_NE(usage.find("--relay-url URL"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::host
