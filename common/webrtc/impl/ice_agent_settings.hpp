#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "common/webrtc/webrtc_types.hpp"

namespace quorvex::webrtc::impl {

// Keeps the ICE agent of `webrtcbin` from asking the network for anything on its own: no UPnP
// (libnice's default would send SSDP multicasts and ask routers to open ports). True when the
// agent is known to be confined; false when its agent could not be reached.
bool confineIceAgent(GstElement* webrtcbin);

// The first usable STUN URL, every TURN URL, and the transport policy.
void applyIceServers(GstElement* webrtcbin, const std::vector<std::string>& stunUrls,
                     const std::vector<IceServer>& iceServers, IceTransportPolicy policy);

}  // namespace quorvex::webrtc::impl
