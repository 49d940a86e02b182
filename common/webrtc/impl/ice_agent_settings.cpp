#include "common/webrtc/impl/ice_agent_settings.hpp"

#include "common/webrtc/impl/ice_server_urls.hpp"

namespace quorvex::webrtc::impl {

namespace {

bool hasProperty(GObject* object, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

}  // namespace

bool confineIceAgent(GstElement* webrtcbin) {
  GObject* ice = nullptr;
  g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
  if (ice == nullptr) return false;
  bool confined = false;
  // webrtcbin's libnice wrapper hands out its NiceAgent; UPnP is used only when gathering
  // starts, so turning it off here, before any description, is in time.
  if (hasProperty(ice, "agent")) {
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent != nullptr) {
      if (hasProperty(agent, "upnp")) g_object_set(agent, "upnp", FALSE, nullptr);
      confined = true;
      g_object_unref(agent);
    }
  }
  g_object_unref(ice);
  return confined;
}

void applyIceServers(GstElement* webrtcbin, const std::vector<std::string>& stunUrls,
                     const std::vector<IceServer>& iceServers, IceTransportPolicy policy) {
  std::vector<std::string> stunCandidates = stunUrls;
  for (const IceServer& server : iceServers) {
    for (const std::string& url : server.urls) {
      if (url.starts_with("stun")) stunCandidates.push_back(url);
    }
  }
  for (const std::string& url : stunCandidates) {
    if (std::string stun = webrtcbinStunUrl(url); !stun.empty()) {
      g_object_set(webrtcbin, "stun-server", stun.c_str(), nullptr);
      break;
    }
  }
  for (const IceServer& server : iceServers) {
    for (const std::string& url : server.urls) {
      const std::string turn = webrtcbinTurnUrl(url, server.username, server.credential);
      if (turn.empty()) continue;
      gboolean added = FALSE;
      g_signal_emit_by_name(webrtcbin, "add-turn-server", turn.c_str(), &added);
    }
  }
  gst_util_set_object_arg(G_OBJECT(webrtcbin), "ice-transport-policy",
                          policy == IceTransportPolicy::relay ? "relay" : "all");
}

}  // namespace quorvex::webrtc::impl
