/*
 * Does the costly first-use work of a session once and throws the results away: it starts
 * GStreamer, makes an offer on a temporary webrtcbin and encodes two grey frames. Both entry
 * points meet in warmUp, where a once flag lets one thread work while other callers wait for it.
 * The offer and the encoding are skipped when GStreamer is unusable.
 */
#include "common/webrtc/webrtc_warm_up.hpp"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/h264_encoder.hpp"
#include "common/webrtc/impl/ice_agent_settings.hpp"

namespace quorvex::webrtc {
namespace {

// An offer from a webrtcbin of its own: its DTLS transport makes the process's certificate.
void makeOffer() {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* webrtcbin = impl::makeElement("webrtcbin");
  if (webrtcbin == nullptr) {
    gst_object_unref(pipeline);
    return;
  }
  gst_bin_add(GST_BIN(pipeline), webrtcbin);
  impl::confineIceAgent(webrtcbin);
  // In the NULL state webrtcbin counts as closed and refuses to make an offer.
  gst_element_set_state(pipeline, GST_STATE_READY);
  GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(webrtcbin, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, caps, &transceiver);
  gst_caps_unref(caps);
  if (transceiver != nullptr) gst_object_unref(transceiver);
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtcbin, "create-offer", nullptr, promise);
  // The offer is made on webrtcbin's own thread, so the pipeline must not be torn down before this
  // returns. The reply is not read.
  gst_promise_wait(promise);
  gst_promise_unref(promise);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Two small frames through the encoder, and the payloader's plug-in loaded.
void encodeTwoFrames() {
  // A new element has a floating reference; sinking it first gives the unref a real one to
  // release.
  if (GstElement* payloader = impl::makeElement("rtph264pay")) gst_object_unref(gst_object_ref_sink(payloader));
  constexpr int kWidth = 320, kHeight = 240;
  auto encoder = impl::H264Encoder::open({kWidth, kHeight, 30, 1000});
  if (!encoder) return;
  // I420 at 320x240: 76800 bytes of Y, then 19200 each of Cb and Cr, 115200 in all. Cb starts at
  // 76800 and Cr at 96000.
  std::vector<std::uint8_t> grey(kWidth * kHeight * 3 / 2, 128);
  impl::I420Picture picture;
  picture.planes[0] = grey.data();
  picture.planes[1] = grey.data() + kWidth * kHeight;
  picture.planes[2] = grey.data() + kWidth * kHeight * 5 / 4;
  picture.strides[0] = kWidth;
  picture.strides[1] = picture.strides[2] = kWidth / 2;
  impl::EncodedPicture out;
  for (int frame = 0; frame < 2; ++frame) encoder->encode(picture, {}, frame == 0, frame, out);
}

}  // namespace

bool warmUp() {
  static std::once_flag once;
  static bool usable = false;
  std::call_once(once, [] {
    usable = impl::ensureGstreamer();
    if (!usable) return;
    makeOffer();
    encodeTwoFrames();
  });
  // call_once returns only after the work is finished, so this read needs no lock.
  return usable;
}

void warmUpInBackground() {
  std::thread([] { warmUp(); }).detach();
}

}  // namespace quorvex::webrtc
