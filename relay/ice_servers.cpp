#include "relay/ice_servers.hpp"

namespace quorvex::relay {

std::vector<protocol::signaling::IceServer> IceServerList::forDevice(const std::string& /*deviceId*/) const {
  return forAnyone();
}

std::vector<protocol::signaling::IceServer> IceServerList::forAnyone() const {
  if (settings_.iceUrls.empty()) return {};
  return {protocol::signaling::IceServer{settings_.iceUrls}};
}

}  // namespace quorvex::relay
