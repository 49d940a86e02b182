#include "relay/ice_servers.hpp"

#include "common/protocol/unix_time.hpp"
#include "relay/turn_credentials.hpp"

namespace quorvex::relay {

std::vector<protocol::signaling::IceServer> IceServerList::forDevice(const std::string& deviceId) const {
  return iceServersFor(settings_.iceUrls, settings_.turn, deviceId, unixSecondsNow());
}

// TURN credentials go only to signed-in devices; the public document names the STUN servers.
std::vector<protocol::signaling::IceServer> IceServerList::forAnyone() const {
  if (settings_.iceUrls.empty()) return {};
  return {protocol::signaling::IceServer{settings_.iceUrls, std::nullopt, std::nullopt}};
}

}  // namespace quorvex::relay
