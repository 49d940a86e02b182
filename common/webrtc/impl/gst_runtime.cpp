/*
 * Starts GStreamer once per process and takes pipelines down without a handler's thread waiting
 * for itself. HandlerScope raises a per-thread depth that tearDownPipeline reads to choose the
 * thread it works on.
 */
#include "common/webrtc/impl/gst_runtime.hpp"

#include <mutex>
#include <thread>

namespace quorvex::webrtc::impl {

namespace {
// A count, not a flag, so that leaving a nested scope does not end the outer one.
thread_local int handlerDepth = 0;
}

bool ensureGstreamer() {
  static std::once_flag once;
  static bool usable = false;
  // The first result stands for the whole process: a failed start or a missing element is not
  // tried again.
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      g_clear_error(&error);
      return;
    }
    const char* required[] = {"webrtcbin", "appsrc", "appsink", "videoconvert",
                              "rtph264pay", "rtph264depay", "h264parse", "avdec_h264"};
    for (const char* name : required) {
      GstElementFactory* factory = gst_element_factory_find(name);
      if (factory == nullptr) return;
      gst_object_unref(factory);
    }
    usable = true;
  });
  return usable;
}

bool inGstreamerHandler() { return handlerDepth > 0; }

HandlerScope::HandlerScope() { ++handlerDepth; }
HandlerScope::~HandlerScope() { --handlerDepth; }

void tearDownPipeline(GstElement* pipeline) {
  if (pipeline == nullptr) return;
  // Captures the pointer by value because the detached thread can outlive this call.
  auto stop = [pipeline] {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  };
  if (inGstreamerHandler()) {
    std::thread(stop).detach();
  } else {
    stop();
  }
}

GstElement* makeElement(const char* factory) { return gst_element_factory_make(factory, nullptr); }

}  // namespace quorvex::webrtc::impl
