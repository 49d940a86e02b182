/*
 * Runs a callback once when the first stream shows up in webrtcbin's bundled session. Two rtpbin
 * signals lead to one handler, which fetches the session object and passes it on.
 */
#include "common/webrtc/impl/rtp_session_hook.hpp"

#include <memory>
#include <mutex>

#include "common/webrtc/impl/gst_runtime.hpp"

namespace quorvex::webrtc::impl {
namespace {

constexpr guint kBundledSession = 0;

struct HookState {
  std::function<void(GstElement*, GObject*)> ready;
  std::once_flag once;
};

void onNewSsrc(GstElement* rtpbin, guint sessionId, guint, gpointer data) {
  HandlerScope scope;
  if (sessionId != kBundledSession) return;
  auto& state = *static_cast<std::shared_ptr<HookState>*>(data);
  GObject* session = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", sessionId, &session);
  if (session == nullptr) return;
  // Both signal connections share this state, so whichever fires first uses up the single call.
  std::call_once(state->once, [&] { state->ready(rtpbin, session); });
  // The signal handed over a reference that ends here; a callback that keeps the session must take
  // its own, as ReceivePathMonitor::watch does.
  g_object_unref(session);
}

}  // namespace

bool whenRtpSessionReady(GstElement* webrtcbin, std::function<void(GstElement*, GObject*)> ready) {
  GstRef<GstElement> rtpbin(gst_bin_get_by_name(GST_BIN(webrtcbin), "rtpbin"));
  if (!rtpbin) return false;
  auto state = std::make_shared<HookState>();
  state->ready = std::move(ready);
  // A sender's own stream appears as a sender SSRC; a receiver first hears the remote one.
  for (const char* signal : {"on-new-ssrc", "on-new-sender-ssrc"}) {
    connectWithContext(rtpbin.get(), signal, G_CALLBACK(onNewSsrc), state);
  }
  return true;
}

}  // namespace quorvex::webrtc::impl
