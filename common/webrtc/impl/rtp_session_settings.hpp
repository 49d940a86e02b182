#pragma once

#include <gst/gst.h>

namespace quorvex::webrtc::impl {

// Sets up webrtcbin's RTP session for one screen between two peers:
// - feedback (a retransmission or key-frame request, a receiver's estimate) goes out at once,
//   not with the next regular report, as two-party sessions may (immediate feedback mode);
// - frames come only when the screen changes, so a jitter buffer must not guess when the next
//   packet is due and ask for it again (it would then give up on packets that were never sent,
//   and the decoder would wait for a key frame): a gap in the sequence numbers alone asks.
void tuneRtpSession(GstElement* webrtcbin);

}  // namespace quorvex::webrtc::impl
