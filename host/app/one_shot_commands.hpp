#pragma once

#include <iosfwd>

#include "host/app/host_command_line.hpp"
#include "host/capture/screen_capture_permission.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/input/accessibility_permission.hpp"

namespace quorvex::host {

struct HostPermissions {
  ScreenCapturePermission& screenCapture;
  AccessibilityPermission& accessibility;
};

// Runs one of the status-printing options and answers the exit status. The status object
// goes to `out` as one line.
int runStatusCommand(HostCommand command, HostIdentityStore& store, HostPermissions permissions, std::ostream& out);

}  // namespace quorvex::host
