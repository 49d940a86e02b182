#include "common/webrtc/impl/rtp_session_settings.hpp"

#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/rtp_session_hook.hpp"

namespace quorvex::webrtc::impl {
namespace {

// Up to this many members, every feedback message is sent when it arises.
constexpr guint kImmediateFeedbackMembers = 4;
// A feedback message may go out early once per regular report; regular reports this often
// (and the bandwidth for them) keep a retransmission request from waiting for seconds.
constexpr guint64 kRtcpMinIntervalNs = 100 * GST_MSECOND;
constexpr guint kRtcpBandwidthBps = 64'000;

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer) {
  HandlerScope scope;
  g_object_set(jitterBuffer, "rtx-next-seqnum", FALSE, nullptr);
}

}  // namespace

void tuneRtpSession(GstElement* webrtcbin) {
  GstRef<GstElement> rtpbin(gst_bin_get_by_name(GST_BIN(webrtcbin), "rtpbin"));
  if (!rtpbin) return;
  g_signal_connect(rtpbin.get(), "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
  whenRtpSessionReady(webrtcbin, [](GstElement*, GObject* session) {
    g_object_set(session, "rtcp-immediate-feedback-threshold", kImmediateFeedbackMembers, "rtcp-min-interval",
                 kRtcpMinIntervalNs, "rtcp-rr-bandwidth", kRtcpBandwidthBps, "rtcp-rs-bandwidth", kRtcpBandwidthBps,
                 nullptr);
  });
}

}  // namespace quorvex::webrtc::impl
