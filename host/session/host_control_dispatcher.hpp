#pragma once

#include <string>

#include "host/capture/host_display_geometry.hpp"

namespace quorvex::host {

class WebRTCPeerSession;

// The session's side of the control channel: the size and lock gate on every message, each
// message type handed to the component that acts on it, and the components' own events
// turned into messages for the viewer.
class HostControlDispatcher {
 public:
  explicit HostControlDispatcher(WebRTCPeerSession& session) : session_(session) {}

  void handleMessage(const std::string& data, bool binary);

  // After a capture (re)build: "display_info" with the new geometry.
  void sendDisplayInfo(const HostDisplayGeometry& geometry);
  // The periodic check: "host_permissions" when the accessibility trust changed.
  void checkPermissions();

 private:
  void applyDisplayPreset(const std::string& presetId);

  WebRTCPeerSession& session_;
};

}  // namespace quorvex::host
