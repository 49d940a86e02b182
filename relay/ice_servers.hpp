#pragma once

#include <string>
#include <vector>

#include "common/protocol/messages/signaling_messages.hpp"
#include "relay/relay_settings.hpp"

namespace quorvex::relay {

// The ICE servers the relay hands out: to a viewer in its approval, to a host with an offer,
// and (without anything device-specific) in the bootstrap document.
class IceServerList {
 public:
  explicit IceServerList(const RelaySettings& settings) : settings_(settings) {}

  // For one signed-in device; empty when none are configured.
  std::vector<protocol::signaling::IceServer> forDevice(const std::string& deviceId) const;
  // What anyone may read.
  std::vector<protocol::signaling::IceServer> forAnyone() const;

 private:
  const RelaySettings& settings_;
};

}  // namespace quorvex::relay
