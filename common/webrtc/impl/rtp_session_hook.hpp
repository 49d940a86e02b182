#pragma once

#include <gst/gst.h>

#include <functional>

namespace quorvex::webrtc::impl {

// webrtcbin makes its RTP session (one with max-bundle) only once the descriptions are applied
// and the first stream appears. This calls `ready` once, on a streaming thread, with webrtcbin's
// rtpbin and the session's internal RTPSession object, where feedback is heard and added.
// False when webrtcbin has no rtpbin to watch.
bool whenRtpSessionReady(GstElement* webrtcbin, std::function<void(GstElement* rtpbin, GObject* session)> ready);

}  // namespace quorvex::webrtc::impl
