#include "common/webrtc/impl/packet_pacer.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/webrtc/impl/rate_adaptation.hpp"

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A backlog beyond this is sent faster rather than queued longer: pacing is there to smooth
// bursts, not to add latency. It also stays well below the queue delay at which the receiver
// sees the path as full, so the pacer's own wait never passes for a full link.
constexpr auto kMaxBacklog = 30ms;

struct PacerState {
  std::weak_ptr<RateAdaptation> rate;
  Clock::time_point nextSlot{};  // streaming thread only
};

void waitForSlot(PacerState& state, std::size_t bytes) {
  auto rate = state.rate.lock();
  if (!rate) return;
  rate->onSent(bytes);
  const auto now = Clock::now();
  const double bps = std::max(rate->pacingBps(), 1);
  const auto duration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes * 8.0 / bps));
  const auto start = std::clamp(state.nextSlot, now, now + kMaxBacklog);
  state.nextSlot = start + duration;
  if (start > now) std::this_thread::sleep_until(start);
}

GstPadProbeReturn pace(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto& state = *static_cast<PacerState*>(data);
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer != nullptr && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
    waitForSlot(state, gst_buffer_get_size(buffer));
    return GST_PAD_PROBE_OK;
  }
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)) return GST_PAD_PROBE_OK;
  // The payloader hands a frame's packets over as one list: each goes on its own, so each
  // waits for its own slot (this probe sees them again one by one).
  GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
  GstFlowReturn result = GST_FLOW_OK;
  const guint count = gst_buffer_list_length(list);
  for (guint i = 0; i < count && result == GST_FLOW_OK; ++i) {
    result = gst_pad_push(pad, gst_buffer_ref(gst_buffer_list_get(list, i)));
  }
  gst_buffer_list_unref(list);
  GST_PAD_PROBE_INFO_DATA(info) = nullptr;
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = result;
  return GST_PAD_PROBE_HANDLED;
}

}  // namespace

void installPacketPacer(GstPad* pad, std::weak_ptr<RateAdaptation> rate) {
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), pace,
                    new PacerState{std::move(rate)}, [](gpointer data) { delete static_cast<PacerState*>(data); });
}

}  // namespace quorvex::webrtc::impl
