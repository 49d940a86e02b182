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
// Constant quality under the bit-rate cap. At a constant bit rate a mostly unchanged screen
// is refined again and again at ever lower quantizers, which costs CPU for nothing visible.
constexpr guint kQualityQuantizer = 23;

}  // namespace

void configureH264Encoder(GstElement* x264enc, int bitrateKbps) {
  gst_util_set_object_arg(G_OBJECT(x264enc), "tune", "zerolatency");
  gst_util_set_object_arg(G_OBJECT(x264enc), "speed-preset", "ultrafast");
  gst_util_set_object_arg(G_OBJECT(x264enc), "pass", "qual");
  // In quality mode "bitrate" is the cap the rate-control buffer enforces.
  g_object_set(x264enc, "quantizer", kQualityQuantizer, "bitrate", guint(bitrateKbps), "vbv-buf-capacity",
               kRateControlBufferMs, "bframes", 0u, "trellis", FALSE, "key-int-max", kKeyFrameIntervalFrames, nullptr);
  // No key frames of the encoder's own choosing: a window switch would send a burst the size of
  // a key frame, and receivers ask for one when they need it. Also spares the per-frame analysis.
  g_object_set(x264enc, "option-string", "scenecut=0", nullptr);
}

}  // namespace quorvex::webrtc::impl
