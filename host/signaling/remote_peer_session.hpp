#pragma once

#include <string>

#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::host {

// What the signaling agent needs of the one remote session it owns.
class RemotePeerSession {
 public:
  virtual ~RemotePeerSession() = default;
  virtual const std::string& sessionId() const = 0;
  virtual const std::string& viewerDeviceId() const = 0;
  virtual void addRemoteIceCandidate(const protocol::signaling::IceCandidate& candidate) = 0;
  // Ends the session with a reason the viewer may be shown; runs its teardown once.
  virtual void close(const std::string& reason) = 0;
};

}  // namespace quorvex::host
