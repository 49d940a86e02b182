#include "common/webrtc/impl/encoder_settings.hpp"

namespace quorvex::webrtc::impl {
namespace {

// Frames come only when the screen changes, so an interval in frames is no clock: receivers
// ask for key frames when they lose one (PLI), and an unchanged screen is refreshed as a key
// frame every few seconds. This interval only bounds a stream that never stops changing.
constexpr guint kKeyFrameIntervalFrames = 600;
// The rate-control buffer, in milliseconds of the bit rate: the largest frame the encoder may
// emit takes about this long to send at the cap, so it bounds the latency a full-screen change
// adds.
constexpr guint kRateControlBufferMs = 250;

}  // namespace

void configureH264Encoder(GstElement* x264enc, int bitrateKbps) {
  gst_util_set_object_arg(G_OBJECT(x264enc), "tune", "zerolatency");
  gst_util_set_object_arg(G_OBJECT(x264enc), "speed-preset", "ultrafast");
  gst_util_set_object_arg(G_OBJECT(x264enc), "pass", "cbr");
  g_object_set(x264enc, "bframes", 0u, "key-int-max", kKeyFrameIntervalFrames, "vbv-buf-capacity",
               kRateControlBufferMs, "bitrate", guint(bitrateKbps), nullptr);
}

}  // namespace quorvex::webrtc::impl
