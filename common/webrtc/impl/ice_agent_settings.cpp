#include "common/webrtc/impl/ice_agent_settings.hpp"

namespace quorvex::webrtc::impl {

namespace {

std::string percentEncoded(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result = escaped != nullptr ? escaped : "";
  g_free(escaped);
  return result;
}

// "host[:port]" with a port; IPv6 literals keep their brackets.
std::string hostAndPort(const std::string& authority, int defaultPort) {
  if (authority.empty() || authority.find_first_of("@/ ") != std::string::npos) return {};
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (hasPort) return colon > 0 && colon + 1 < authority.size() ? authority : std::string{};
  return authority + ":" + std::to_string(defaultPort);
}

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

}  // namespace quorvex::webrtc::impl

namespace quorvex::webrtc::impl {

std::string webrtcbinStunUrl(const std::string& url) {
  std::string rest;
  if (url.starts_with("stun://")) {
    rest = url.substr(7);
  } else if (url.starts_with("stun:")) {
    rest = url.substr(5);
  } else {
    return {};  // "stuns:" has no libnice support
  }
  const std::string authority = hostAndPort(rest, 3478);
  return authority.empty() ? std::string{} : "stun://" + authority;
}

std::string webrtcbinTurnUrl(const std::string& url, const std::string& username, const std::string& credential) {
  std::string scheme, rest;
  if (url.starts_with("turns:")) {
    scheme = "turns";
    rest = url.substr(6);
  } else if (url.starts_with("turn:")) {
    scheme = "turn";
    rest = url.substr(5);
  } else {
    return {};
  }
  if (rest.starts_with("//")) rest.erase(0, 2);
  std::string transport;
  if (const auto query = rest.find('?'); query != std::string::npos) {
    const std::string parameters = rest.substr(query + 1);
    rest.erase(query);
    if (parameters == "transport=udp" || parameters == "transport=tcp") transport = parameters.substr(10);
    else return {};
  }
  // TURN over TLS runs over TCP; plain TURN defaults to UDP.
  if (scheme == "turns") transport = "tcp";
  if (transport.empty()) transport = "udp";
  const std::string authority = hostAndPort(rest, scheme == "turns" ? 5349 : 3478);
  if (authority.empty() || username.empty()) return {};
  return scheme + "://" + percentEncoded(username) + ":" + percentEncoded(credential) + "@" + authority +
         "?transport=" + transport;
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
