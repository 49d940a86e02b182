#include "host_status_json.hpp"

#include <nlohmann/json.hpp>

namespace quorvex::host {

std::string buildHostStatusJson(const HostIdentityStore& store, const ScreenCapturePermission& screenCapture,
                                const AccessibilityPermission& accessibility, const HostBackendChoice& backend) {
  const HostPersistedState state = store.state();
  const LiveRuntimeStatus live = store.readLiveRuntimeStatus();
  const auto fingerprint = store.publicKeyFingerprintHex();

  nlohmann::ordered_json status = {
      {"ok", true},
      {"deviceId", state.deviceId.value_or("")},
      {"deviceName", state.deviceName},
      {"accountId", state.accountId.value_or("")},
      {"displayName", state.displayName.value_or("")},
      {"hasPin", state.hasPinConfigured()},
      {"fingerprint", fingerprint ? fingerprint.value() : std::string()},
      {"screenCaptureGranted", screenCapture.isGranted()},
      {"accessibilityGranted", accessibility.isTrusted()},
      {"daemonRunning", live.running},
      {"daemonPid", live.pid.value_or(0)},
      {"statusText", live.statusText},
      {"isRemoteActive", live.isRemoteActive},
      {"captureBackend", backend.name},
      {"captureBackendReason", backend.reason},
  };
  try {
    return status.dump();
  } catch (const nlohmann::json::exception&) {
    return R"({"ok":false})";  // e.g. a device name that is not valid UTF-8
  }
}

}  // namespace quorvex::host
