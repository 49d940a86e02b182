#include "common/webrtc/impl/peer_farewell.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Farewell threads still running, for waitForFarewells.
struct FarewellCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

FarewellCount& farewells() {
  static FarewellCount* count = new FarewellCount;  // never destroyed: detached threads use it at exit
  return *count;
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

  {
    std::lock_guard lock(farewells().mutex);
    ++farewells().running;
  }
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
    std::lock_guard lock(farewells().mutex);
    --farewells().running;
    farewells().ended.notify_all();
  }).detach();
}

bool waitForFarewells(std::chrono::milliseconds bound) {
  std::unique_lock lock(farewells().mutex);
  return farewells().ended.wait_for(lock, bound, [] { return farewells().running == 0; });
}

}  // namespace quorvex::webrtc::impl
