#include <gtest/gtest.h>

#include "host/app/host_command_line.hpp"

namespace quorvex::host {
namespace {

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
    EXPECT_EQ(storeModeFor(arguments), expected) << (arguments.empty() ? "(none)" : arguments.back());
  }
}

}  // namespace
}  // namespace quorvex::host
