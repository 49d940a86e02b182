#include "one_shot_commands.hpp"

#include <ostream>

#include "host/app/host_status_json.hpp"

namespace quorvex::host {

int runStatusCommand(HostCommand command, HostIdentityStore& store, HostPermissions permissions, std::ostream& out) {
  switch (command) {
    case HostCommand::resetTccPermissions:
      // X11 keeps no per-application permission records, so there is nothing to reset;
      // asking again is all that remains of the sequence.
      permissions.screenCapture.request();
      permissions.accessibility.request();
      break;
    case HostCommand::requestScreenCapture:
      permissions.screenCapture.request();
      break;
    case HostCommand::requestAccessibility:
      permissions.accessibility.request();
      break;
    case HostCommand::stopDaemon:
      store.stopLiveDaemonSafely();
      break;
    default:
      break;
  }
  out << buildHostStatusJson(store, permissions.screenCapture, permissions.accessibility, chooseHostBackendForThisSession()) << '\n';
  out.flush();
  return 0;
}

}  // namespace quorvex::host
