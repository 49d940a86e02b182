#pragma once

#include <gst/gst.h>

namespace quorvex::webrtc::impl {

// x264enc as the screen needs it: low latency, no B-frames, constrained baseline, one
// thread per core. Shared by the video sender and the capture benchmark, so the benchmark
// measures what sessions run.
void configureH264Encoder(GstElement* x264enc, int bitrateKbps);

}  // namespace quorvex::webrtc::impl
