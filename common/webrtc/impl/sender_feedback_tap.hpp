#pragma once

#include <gst/gst.h>

#include <memory>

namespace quorvex::webrtc::impl {

class RateAdaptation;

// Hands the receiver's feedback about the video stream `ssrc` to the rate adaptation: its
// bandwidth estimates (REMB) and the loss in its reception reports. False when webrtcbin
// offers no session to listen to.
bool tapSenderFeedback(GstElement* webrtcbin, guint ssrc, std::weak_ptr<RateAdaptation> rate);

}  // namespace quorvex::webrtc::impl
