#include "host_command_line.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex::host {

bool hasOption(const std::vector<std::string>& arguments, const std::string& option) {
  return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

HostCommand chooseHostCommand(const std::vector<std::string>& arguments) {
  static const std::array<std::pair<const char*, HostCommand>, 7> kRules = {{
      {"--self-test", HostCommand::selfTest},
      {"--status-json", HostCommand::statusJson},
      {"--reset-tcc-permissions", HostCommand::resetTccPermissions},
      {"--request-screen-capture", HostCommand::requestScreenCapture},
      {"--request-accessibility", HostCommand::requestAccessibility},
      {"--stop-daemon", HostCommand::stopDaemon},
      {"--sync-auth-stdin", HostCommand::syncAuthStdin},
  }};
  for (const auto& [option, command] : kRules) {
    if (hasOption(arguments, option)) return command;
  }
  return HostCommand::agent;
}

StoreMode storeModeFor(const std::vector<std::string>& arguments) {
  if (hasOption(arguments, "--self-test")) return StoreMode::selfTest;
  if (hasOption(arguments, "--status-json") || hasOption(arguments, "--stop-daemon")) return StoreMode::readOnly;
  return StoreMode::normal;
}

}  // namespace quorvex::host
