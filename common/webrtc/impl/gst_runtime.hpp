#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <utility>

namespace quorvex::webrtc::impl {

// gst_init once per process; false when GStreamer or webrtcbin cannot be used.
bool ensureGstreamer();

// True while the current thread runs one of this library's GStreamer handlers. Tearing a
// pipeline down from there would deadlock, so teardown moves to its own thread then.
bool inGstreamerHandler();

class HandlerScope {
 public:
  HandlerScope();
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

// Sets the pipeline to NULL and drops its reference: at once on the caller's thread, or on a
// thread of its own when called from inside a GStreamer handler.
void tearDownPipeline(GstElement* pipeline);

struct GstObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) gst_object_unref(object);
  }
};
template <typename T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// Connects `callback` with a heap copy of `context` as user data, freed together with the
// handler (after any emission still running on another thread has returned).
template <typename Context>
gulong connectWithContext(gpointer instance, const char* signal, GCallback callback, Context context) {
  auto* heapContext = new Context(std::move(context));
  return g_signal_connect_data(
      instance, signal, callback, heapContext,
      [](gpointer data, GClosure*) {
        HandlerScope scope;  // the context may hold the last reference to an owner object
        delete static_cast<Context*>(data);
      },
      GConnectFlags(0));
}

GstElement* makeElement(const char* factory);

}  // namespace quorvex::webrtc::impl
