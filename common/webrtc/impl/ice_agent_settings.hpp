#pragma once

#include <gst/gst.h>

namespace quorvex::webrtc::impl {

// Keeps the ICE agent of `webrtcbin` from asking the network for anything on its own: no UPnP
// (libnice's default would send SSDP multicasts and ask routers to open ports). True when the
// agent is known to be confined; false when its agent could not be reached.
bool confineIceAgent(GstElement* webrtcbin);

}  // namespace quorvex::webrtc::impl
