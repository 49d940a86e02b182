/*
 * Measures the RTP packets entering rtpbin and reports the resulting rate estimate to the sender.
 * Once the session exists, watch connects an RTCP handler and installs a pad probe. The probe
 * feeds the estimator and, after a cut or once per interval, asks the session for an RTCP packet;
 * the handler then writes the estimate into the outgoing RTCP. Both paths and stats share the
 * estimator under mutex_. The callbacks hold weak references, so they do nothing once the owner
 * has dropped the monitor.
 */
#include "common/webrtc/impl/receive_path_monitor.hpp"

#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <vector>

#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/remb_message.hpp"
#include "common/webrtc/impl/rtp_session_hook.hpp"

namespace quorvex::webrtc::impl {
namespace {

using namespace std::chrono_literals;

// How often the estimate is refreshed and, while the path limits, sent: a few times a round
// trip on a home link, a small share of the feedback channel.
constexpr auto kReportInterval = 200ms;
constexpr auto kRtcpMaxDelay = 5 * GST_MSECOND;

}  // namespace

std::shared_ptr<ReceivePathMonitor> ReceivePathMonitor::attach(GstElement* webrtcbin, int videoPayloadType) {
  auto monitor = std::shared_ptr<ReceivePathMonitor>(new ReceivePathMonitor(videoPayloadType));
  std::weak_ptr<ReceivePathMonitor> weak = monitor;
  const bool hooked = whenRtpSessionReady(webrtcbin, [weak](GstElement* rtpbin, GObject* session) {
    if (auto self = weak.lock()) self->watch(rtpbin, session);
  });
  return hooked ? monitor : nullptr;
}

void ReceivePathMonitor::watch(GstElement* rtpbin, GObject* session) {
  {
    std::lock_guard lock(mutex_);
    // Stored before the probe is installed, so the first probed packet already finds a session to
    // signal.
    session_ = G_OBJECT(g_object_ref(session));
  }
  connectWithContext(session, "on-sending-rtcp", G_CALLBACK(onSendingRtcp), weak_from_this());
  GstRef<GstPad> pad(gst_element_get_static_pad(rtpbin, "recv_rtp_sink_0"));
  if (!pad) return;
  // The mask names lists as well as single buffers because upstream may push either. The probe
  // owns its heap-allocated weak_ptr, which the destroy callback deletes together with the probe.
  gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onPackets,
                    new std::weak_ptr<ReceivePathMonitor>(weak_from_this()),
                    [](gpointer data) { delete static_cast<std::weak_ptr<ReceivePathMonitor>*>(data); });
}

GstPadProbeReturn ReceivePathMonitor::onPackets(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto self = static_cast<std::weak_ptr<ReceivePathMonitor>*>(data)->lock();
  if (!self) return GST_PAD_PROBE_OK;
  const auto arrival = ReceiveRateEstimator::Clock::now();
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    self->onPacket(GST_PAD_PROBE_INFO_BUFFER(info), arrival);
  } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
    // Packets of one list share a single arrival time, taken when the list reached the pad.
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) self->onPacket(gst_buffer_list_get(list, i), arrival);
  }
  return GST_PAD_PROBE_OK;
}

void ReceivePathMonitor::onPacket(GstBuffer* buffer, ReceiveRateEstimator::Clock::time_point arrival) {
  if (buffer == nullptr) return;
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  const int payloadType = gst_rtp_buffer_get_payload_type(&rtp);
  const ReceiveRateEstimator::Packet packet{arrival, gst_rtp_buffer_get_timestamp(&rtp), gst_rtp_buffer_get_seq(&rtp),
                                            gst_buffer_get_size(buffer)};
  const guint ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  gst_rtp_buffer_unmap(&rtp);

  GObject* session = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Other payload types add to the incoming bytes only: their timestamps and sequence numbers
    // would disturb the delay and loss figures, and their SSRC must not replace the one the
    // estimate names.
    if (payloadType == videoPayloadType_) {
      mediaSsrc_ = ssrc;
      estimator_.onPacket(packet);
    } else {
      estimator_.onRetransmission(packet.bytes, arrival);
    }
    // takeCut clears its flag, so it is read once here, before the interval test. A cut 40 ms
    // after the last report goes out at once; without one, that packet returns and the next report
    // waits until 200 ms have passed.
    const bool cut = estimator_.takeCut();
    if (!cut && arrival - lastReport_ < kReportInterval) return;
    lastReport_ = arrival;
    estimator_.update(arrival);
    // Tested after update, which may drop an estimate once the path has been quiet long enough.
    if (!estimator_.estimate() || session_ == nullptr) return;
    // The extra reference keeps the session alive past the lock. The signal is emitted unlocked
    // because appendEstimate takes the same non-recursive mutex.
    session = G_OBJECT(g_object_ref(session_));
  }
  // An RTCP packet soon, which carries the estimate (appendEstimate).
  g_signal_emit_by_name(session, "send-rtcp", guint64(kRtcpMaxDelay));
  g_object_unref(session);
}

gboolean ReceivePathMonitor::onSendingRtcp(GObject* session, GstBuffer* buffer, gboolean, gpointer data) {
  HandlerScope scope;
  if (auto self = static_cast<std::weak_ptr<ReceivePathMonitor>*>(data)->lock()) self->appendEstimate(session, buffer);
  // FALSE leaves the session free to suppress this report if it would have done so anyway.
  return FALSE;
}

void ReceivePathMonitor::appendEstimate(GObject* session, GstBuffer* buffer) {
  std::vector<std::uint8_t> fci;
  {
    std::lock_guard lock(mutex_);
    const auto estimate = estimator_.estimate();
    // Without an estimate the RTCP leaves unchanged. A SendRateController at the other end then
    // stops applying the last REMB after its three-second lifetime.
    if (!estimate || mediaSsrc_ == 0) return;
    fci = rembFci(std::uint64_t(*estimate), {mediaSsrc_});
  }
  guint ownSsrc = 0;
  g_object_get(session, "internal-ssrc", &ownSsrc, nullptr);
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp)) return;
  GstRTCPPacket packet;
  if (gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) {
    gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_AFB);
    gst_rtcp_packet_fb_set_sender_ssrc(&packet, ownSsrc);
    gst_rtcp_packet_fb_set_media_ssrc(&packet, 0);
    // The length counts 32-bit words: one SSRC makes 8 + 4 = 12 bytes, so 3 words. If that does
    // not fit, the packet is removed again so that no feedback without a body is sent.
    if (gst_rtcp_packet_fb_set_fci_length(&packet, guint16(fci.size() / 4))) {
      std::copy(fci.begin(), fci.end(), gst_rtcp_packet_fb_get_fci(&packet));
    } else {
      gst_rtcp_packet_remove(&packet);
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
}

VideoReceiver::PathStats ReceivePathMonitor::stats() const {
  std::lock_guard lock(mutex_);
  // Measured against the present, not the last packet, so the incoming rate falls to zero within
  // half a second after packets stop. The loss keeps its last value, since only arriving packets
  // recompute it.
  const auto now = ReceiveRateEstimator::Clock::now();
  VideoReceiver::PathStats stats;
  stats.incomingBps = estimator_.incomingBps(now);
  stats.lossPercent = estimator_.lossFraction() * 100.0;
  stats.limitedByPath = estimator_.congestedRecently(now);
  return stats;
}

}  // namespace quorvex::webrtc::impl
