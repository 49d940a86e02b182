#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <vector>

namespace quorvex::webrtc::impl {

// Ends a peer connection so that the remote peer learns of it at once: every open data
// channel is closed (an SCTP stream reset, which the peer reports as the channel's close),
// and the pipeline keeps running until those resets are through, for a short while at
// most, before it goes to NULL. Tearing the pipeline down straight away would drop the
// resets, and the peer would only notice when its connectivity checks ran out.
//
// Takes over the pipeline reference and one reference to each channel.
void closeTellingPeer(GstElement* pipeline, std::vector<GstWebRTCDataChannel*> channels);

// Blocks until every farewell under way is through, or `bound` passed; true when none is
// left. A program that exits calls it last, so its peers hear of the end.
bool waitForFarewells(std::chrono::milliseconds bound);

}  // namespace quorvex::webrtc::impl
