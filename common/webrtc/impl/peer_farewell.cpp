#include "common/webrtc/impl/peer_farewell.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/webrtc/impl/gst_runtime.hpp"

namespace quorvex::webrtc::impl {

namespace {

// A reset crosses loopback in milliseconds; a peer that is already gone never answers.
constexpr auto kFarewellBound = std::chrono::milliseconds(1'000);
constexpr auto kFarewellPoll = std::chrono::milliseconds(5);

GstWebRTCDataChannelState readyState(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state;
}

}  // namespace

void closeTellingPeer(GstElement* pipeline, std::vector<GstWebRTCDataChannel*> channels) {
  std::vector<GstWebRTCDataChannel*> waiting;
  for (GstWebRTCDataChannel* channel : channels) {
    const GstWebRTCDataChannelState state = readyState(channel);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) gst_webrtc_data_channel_close(channel);
    // A channel closed earlier by its owner may still be waiting for its reset to go out.
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN || state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING) {
      waiting.push_back(channel);
    } else {
      gst_object_unref(channel);
    }
  }
  if (waiting.empty()) return tearDownPipeline(pipeline);

  std::thread([pipeline, waiting = std::move(waiting)] {
    const auto deadline = std::chrono::steady_clock::now() + kFarewellBound;
    auto allClosed = [&waiting] {
      return std::all_of(waiting.begin(), waiting.end(), [](GstWebRTCDataChannel* channel) {
        return readyState(channel) == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
      });
    };
    while (!allClosed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kFarewellPoll);
    // The acknowledgement may be the last packet handled; give the reset's own packet time
    // to leave as well.
    std::this_thread::sleep_for(kFarewellPoll);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstWebRTCDataChannel* channel : waiting) gst_object_unref(channel);
    gst_object_unref(pipeline);
  }).detach();
}

}  // namespace quorvex::webrtc::impl
