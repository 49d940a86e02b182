#pragma once

#include <gst/gst.h>

#include <memory>

namespace quorvex::webrtc::impl {

class RateAdaptation;

// Spreads the RTP packets of a frame over time at the pacing rate instead of sending a large
// frame in one burst, which a slow link's short queue would drop. Installed as a probe on the
// pad that feeds webrtcbin; it waits on the streaming thread (the encoder's own runs apart),
// never longer than a bounded backlog, and reports what it sends to the rate adaptation.
void installPacketPacer(GstPad* pad, std::weak_ptr<RateAdaptation> rate);

}  // namespace quorvex::webrtc::impl
