#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::host {

// How the session reports back to the signaling agent.
struct PeerSessionCallbacks {
  std::function<void(const std::string& answerSdp, const std::string& hostDtlsFp)> onSendAnswer;
  std::function<void(const protocol::signaling::IceCandidate& candidate)> onSendIceCandidate;
  std::function<void(const std::string& statusText)> onSessionStateChanged;
  std::function<void(const std::string& reason)> onClosed;
};

// What a verified offer asks for.
struct PeerSessionRequest {
  std::string sessionId;
  std::string viewerDeviceId;
  std::string viewerName;
  std::string viewerDtlsFp;
  double remainingSec = 3600;
  double expiresAtMs = 0;
  // Every usable ICE server the offer named (STUN and TURN with its credentials)...
  std::vector<protocol::signaling::IceServer> iceServers;
  // ...or, when it named none, the host's own STUN list.
  std::vector<std::string> stunUrls;
};

// What the signaling agent needs of the one remote session it owns.
class RemotePeerSession {
 public:
  virtual ~RemotePeerSession() = default;
  virtual const std::string& sessionId() const = 0;
  virtual const std::string& viewerDeviceId() const = 0;
  virtual void setCallbacks(PeerSessionCallbacks callbacks) = 0;
  // Applies the offer and answers it through onSendAnswer.
  virtual void acceptOffer(const std::string& offerSdp) = 0;
  virtual void addRemoteIceCandidate(const protocol::signaling::IceCandidate& candidate) = 0;
  virtual bool isSessionClosed() const = 0;
  virtual bool isPinUnlocked() const = 0;
  // Ends the session with a reason the viewer may be shown; runs its teardown once.
  virtual void close(const std::string& reason) = 0;
};

using PeerSessionFactory = std::function<std::shared_ptr<RemotePeerSession>(const PeerSessionRequest&)>;

}  // namespace quorvex::host
