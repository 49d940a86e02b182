#include "common/webrtc/impl/ice_agent_settings.hpp"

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

}  // namespace quorvex::webrtc::impl
