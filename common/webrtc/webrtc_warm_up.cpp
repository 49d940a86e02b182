#include "common/webrtc/webrtc_warm_up.hpp"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <mutex>
#include <thread>

#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/ice_agent_settings.hpp"

namespace quorvex::webrtc {
namespace {

constexpr GstClockTime kStepTimeout = 10 * GST_SECOND;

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
  gst_element_set_state(pipeline, GST_STATE_READY);
  GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(webrtcbin, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, caps, &transceiver);
  gst_caps_unref(caps);
  if (transceiver != nullptr) gst_object_unref(transceiver);
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtcbin, "create-offer", nullptr, promise);
  gst_promise_wait(promise);
  gst_promise_unref(promise);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Two small frames through the sender's elements, to load the encoder and payloader.
void encodeTwoFrames() {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=2 ! video/x-raw,format=I420,width=320,height=240 ! videoconvert ! videoscale ! "
      "x264enc tune=zerolatency speed-preset=ultrafast ! rtph264pay ! fakesink",
      &error);
  g_clear_error(&error);
  if (pipeline == nullptr) return;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  if (GstMessage* done = gst_bus_timed_pop_filtered(bus, kStepTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
    gst_message_unref(done);
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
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
  return usable;
}

void warmUpInBackground() {
  std::thread([] { warmUp(); }).detach();
}

}  // namespace quorvex::webrtc
