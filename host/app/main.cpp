#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "host/app/host_command_line.hpp"
#include "host/app/one_shot_commands.hpp"
#include "host/capture/platform/x11_screen_capture_permission.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/input/platform/xtest_accessibility_permission.hpp"

using namespace quorvex::host;

namespace {

int runAgent(const std::vector<std::string>& arguments) {
  HostIdentityStore& store = HostIdentityStore::shared(arguments);
  if (!store.acquireSingleDaemonLock()) {
    // Another agent of this user runs; a second start never becomes a second agent.
    return 0;
  }
  std::cerr << "QuorvexHost: the background agent is not part of this build yet\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const HostCommand command = chooseHostCommand(arguments);

  switch (command) {
    case HostCommand::selfTest:
      std::cerr << "❌ Self-test failed: self-test is not part of this build yet\n";
      return 1;
    case HostCommand::syncAuthStdin:
      std::cerr << "QuorvexHost: account sync is not part of this build yet\n";
      return 1;
    case HostCommand::agent:
      return runAgent(arguments);
    default:
      break;
  }

  QCoreApplication application(argc, argv);
  HostIdentityStore& store = HostIdentityStore::shared(arguments);
  X11ScreenCapturePermission screenCapture;
  XTestAccessibilityPermission accessibility;
  return runStatusCommand(command, store, HostPermissions{screenCapture, accessibility}, std::cout);
}
