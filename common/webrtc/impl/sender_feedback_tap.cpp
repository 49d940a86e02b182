/*
 * Listens to the RTCP that a webrtcbin session receives for one sent video stream and turns it
 * into calls on the rate adaptation. tapSenderFeedback waits for the RTP session and then connects
 * two handlers: onFeedback reads bandwidth estimates, and onReceivingRtcp reads loss. Both reach
 * the rate adaptation through a weak pointer, so feedback that arrives after it is gone has no
 * effect. Loss needs memory between reports, which the handlers' context carries along.
 */
#include "common/webrtc/impl/sender_feedback_tap.hpp"

#include <gst/rtp/gstrtcpbuffer.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/rate_adaptation.hpp"
#include "common/webrtc/impl/remb_message.hpp"
#include "common/webrtc/impl/rtp_session_hook.hpp"

namespace quorvex::webrtc::impl {
namespace {

// The last report's counts, to turn the reports' running totals into counts per report.
struct ReportTotals {
  std::optional<guint32> highestSequence;  // extended
  gint32 cumulativeLost = 0;
};

struct TapContext {
  guint ssrc;
  std::weak_ptr<RateAdaptation> rate;
  // Held by pointer so that copies of the context count from the same previous report.
  std::shared_ptr<ReportTotals> totals = std::make_shared<ReportTotals>();  // RTCP thread only
};

void onFeedback(GObject*, guint type, guint fbType, guint, guint, GstBuffer* fci, gpointer data) {
  HandlerScope scope;
  if (type != GST_RTCP_TYPE_PSFB || fbType != GST_RTCP_PSFB_TYPE_AFB || fci == nullptr) return;
  auto& context = *static_cast<TapContext*>(data);
  GstMapInfo map;
  if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
  const auto bps = parseRembFci(map.data, map.size);
  gst_buffer_unmap(fci, &map);
  if (!bps) return;
  if (auto rate = context.rate.lock()) {
    // The estimate is 64 bits wide and the callee takes an int, so 5,000,000,000 is passed on as
    // 2,147,483,647 instead of wrapping.
    rate->onReceiverEstimate(int(std::min<std::uint64_t>(*bps, std::numeric_limits<int>::max())));
  }
}

// Reception reports ride in receiver and sender reports alike.
void onReceivingRtcp(GObject*, GstBuffer* buffer, gpointer data) {
  HandlerScope scope;
  auto& context = *static_cast<TapContext*>(data);
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return;
  GstRTCPPacket packet;
  for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
       more = gst_rtcp_packet_move_to_next(&packet)) {
    const GstRTCPType type = gst_rtcp_packet_get_type(&packet);
    if (type != GST_RTCP_TYPE_RR && type != GST_RTCP_TYPE_SR) continue;
    for (guint block = 0; block < gst_rtcp_packet_get_rb_count(&packet); ++block) {
      guint32 ssrc = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
      guint8 fractionLost = 0;
      gint32 packetsLost = 0;
      gst_rtcp_packet_get_rb(&packet, block, &ssrc, &fractionLost, &packetsLost, &highest, &jitter, &lsr, &dlsr);
      if (ssrc != context.ssrc) continue;
      ReportTotals& totals = *context.totals;
      const bool known = totals.highestSequence.has_value();
      // Differences between reports: highest 1000 then 1100 with 5 then 8 lost gives 100 expected
      // and 3 lost. The subtraction is done in 64 bits, so a sequence that moves backwards turns
      // negative instead of wrapping.
      const auto expected = known ? std::int64_t(highest) - std::int64_t(*totals.highestSequence) : 0;
      const auto lost = std::int64_t(packetsLost) - totals.cumulativeLost;
      // The baseline moves even when this report is skipped below, so after a restart the next
      // report is measured from the new numbering.
      totals.highestSequence = highest;
      totals.cumulativeLost = packetsLost;
      if (!known || expected <= 0 || expected > 1'000'000) continue;  // first, repeated or restarted
      if (auto rate = context.rate.lock()) rate->onLossReport(int(lost), int(expected));
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
}

}  // namespace

bool tapSenderFeedback(GstElement* webrtcbin, guint ssrc, std::weak_ptr<RateAdaptation> rate) {
  return whenRtpSessionReady(webrtcbin, [context = TapContext{ssrc, std::move(rate)}](GstElement*, GObject* session) {
    connectWithContext(session, "on-feedback-rtcp", G_CALLBACK(onFeedback), context);
    connectWithContext(session, "on-receiving-rtcp", G_CALLBACK(onReceivingRtcp), context);
  });
}

}  // namespace quorvex::webrtc::impl
