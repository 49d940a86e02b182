#pragma once

#include <string>

#include "host/app/host_backend_choice.hpp"
#include "host/capture/screen_capture_permission.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/input/accessibility_permission.hpp"

namespace quorvex::host {

// The one line of compact JSON that the status options print: identity, permissions and
// the live agent's status. {"ok":false} when it cannot be serialized.
// "captureBackend" and "captureBackendReason" say which desktop backends the host uses.
std::string buildHostStatusJson(const HostIdentityStore& store, const ScreenCapturePermission& screenCapture,
                                const AccessibilityPermission& accessibility, const HostBackendChoice& backend);

}  // namespace quorvex::host
