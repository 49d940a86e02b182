#pragma once

#include <string>

#include "host/capture/host_display_geometry.hpp"
#include "host/session/session_engines.hpp"

namespace quorvex::host {

class PinChallengeGate;
class SessionControlLink;

// The session's side of the control channel: the size and lock gate on every message, each
// message type handed to the component that acts on it, and the components' own events
// turned into messages for the viewer.
class HostControlDispatcher {
 public:
  HostControlDispatcher(SessionControlLink& session, PinChallengeGate& pinGate, SessionEngines& engines,
                        SessionEngineFactory& platform)
      : session_(session), pinGate_(pinGate), engines_(engines), platform_(platform) {}

  void handleMessage(const std::string& data, bool binary);

  // After a capture (re)build: "display_info" with the new geometry.
  void sendDisplayInfo(const HostDisplayGeometry& geometry);
  // The periodic check: "host_permissions" when the accessibility trust changed.
  void checkPermissions();

 private:
  SessionControlLink& session_;
  PinChallengeGate& pinGate_;
  SessionEngines& engines_;
  SessionEngineFactory& platform_;
};

}  // namespace quorvex::host
