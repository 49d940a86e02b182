/*
 * Reports input as trusted exactly when MutterRemoteDesktopSession names no missing services.
 */
#include "mutter_accessibility_permission.hpp"

#include "host/capture/platform/mutter_remote_desktop_session.hpp"

namespace quorvex::host {

bool MutterAccessibilityPermission::isTrusted() const { return MutterRemoteDesktopSession::missingServices().empty(); }

}  // namespace quorvex::host
