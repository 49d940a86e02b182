#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/identity/host_identity_store.hpp"

namespace quorvex::host {

// What one run of QuorvexHost does, decided by the first option present in this order.
enum class HostCommand {
  selfTest,
  statusJson,
  resetTccPermissions,
  requestScreenCapture,
  requestAccessibility,
  stopDaemon,
  syncAuthStdin,
  agent,
};

// Options are whole arguments, compared exactly, anywhere in the list; others are ignored.
HostCommand chooseHostCommand(const std::vector<std::string>& arguments);

// How the store opens for these arguments: "--self-test" touches no file; "--status-json"
// and "--stop-daemon" only read, whichever command runs.
StoreMode storeModeFor(const std::vector<std::string>& arguments);

bool hasOption(const std::vector<std::string>& arguments, const std::string& option);

// What the command line says before any command runs: a request for the usage text, an
// argument this program does not know (the one-line error), or a relay address to keep.
struct HostCommandLineCheck {
  bool help = false;
  std::optional<std::string> error;
  std::optional<std::string> relayUrl;  // the REST base, normalized
};
HostCommandLineCheck checkHostCommandLine(const std::vector<std::string>& arguments);

// The text "--help" prints.
std::string hostUsageText();

}  // namespace quorvex::host
