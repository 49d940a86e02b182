// Captures the X display through ScreenCaptureEngine and converts every frame to I420 the way
// the video sender's pipeline does (appsrc BGRx → videoconvert → videoscale → I420), then
// prints frames per second and this process's CPU milliseconds per frame.
//
//   capture_bench [--seconds N] [--fps N] [--warmup N]      (uses $DISPLAY)

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/capture/platform/x11_screen_capture_permission.hpp"
#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "host/capture/screen_capture_engine.hpp"

namespace {

using namespace quorvex::host;

// Sums user and system time over all threads of the process, so the capture side and GStreamer's
// streaming threads are counted along with main. The value is a running total; callers take the
// difference of two readings.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The sender's conversion branch, ending in a sink that only counts.
class ConvertingSink final : public CaptureFrameSink {
 public:
  ConvertingSink() {
    pipeline_ = gst_pipeline_new("capture-bench");
    appsrc_ = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    scaleCaps_ = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!pipeline_ || !appsrc_ || !convert || !scale || !scaleCaps_ || !sink) {
      std::fprintf(stderr, "missing GStreamer elements (gstreamer1.0-plugins-base)\n");
      std::exit(1);
    }
    // Two buffers at most wait in appsrc, and leaky downstream drops the oldest when a new one
    // arrives. With block off, slow conversion therefore shows up as converted_ falling behind
    // captured_ instead of stalling the thread that delivers frames.
    g_object_set(appsrc_, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
                 "max-buffers", guint64(2), "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
    // Only the format is pinned here, so videoscale passes the captured size through until
    // adaptOutputFormat sets a width and height.
    GstCaps* i420 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
    g_object_set(scaleCaps_, "caps", i420, nullptr);
    gst_caps_unref(i420);
    // Without sync the sink takes buffers as fast as they come rather than at their timestamps,
    // and without async the change to PLAYING does not wait for a first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    // The bin takes over the elements' floating references. appsrc_ and scaleCaps_ are borrowed
    // pointers from here on, valid as long as pipeline_ is.
    gst_bin_add_many(GST_BIN(pipeline_), appsrc_, convert, scale, scaleCaps_, sink, nullptr);
    if (!gst_element_link_many(appsrc_, convert, scale, scaleCaps_, sink, nullptr)) {
      std::fprintf(stderr, "could not link the conversion pipeline\n");
      std::exit(1);
    }
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &ConvertingSink::countConverted, this, nullptr);
    gst_object_unref(pad);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }

  // Going to NULL stops the streaming threads, so countConverted can no longer run with this
  // object's pointer once the members are destroyed. It has to come before the pipeline's last
  // reference is dropped.
  ~ConvertingSink() override {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }

  // I420 stores chroma at half resolution in both directions, so the lowest bit is cleared to make
  // each side even: 1367×769 becomes 1366×768.
  void adaptOutputFormat(int width, int height, int) override {
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        width & ~1, "height", G_TYPE_INT, height & ~1, nullptr);
    g_object_set(scaleCaps_, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }

  // Counts the frame before pushing it, so captured_ includes frames that appsrc later drops.
  // width_ and height_ have no lock, which means calls must not overlap.
  void deliverFrame(const CaptureFrame& frame) override {
    captured_.fetch_add(1);
    // Both sizes start at 0, so the first frame sets the caps; later ones do so only when the size
    // changes, and before the buffer that needs them is pushed.
    if (frame.width != width_ || frame.height != height_) {
      width_ = frame.width;
      height_ = frame.height;
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                          width_, "height", G_TYPE_INT, height_, "framerate", GST_TYPE_FRACTION, 60,
                                          1, nullptr);
      gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
      gst_caps_unref(caps);
    }
    // Wrapped, not copied: the capture buffer is held until conversion is done with it.
    const gsize size = gsize(frame.bytesPerRow) * gsize(frame.height);
    // The heap-allocated shared_ptr is an extra owner of the pixels. GStreamer calls the lambda
    // when the wrapped memory is released, possibly on another thread, and that drops the
    // ownership. The READONLY flag makes the const_cast acceptable, as elements that want to write
    // must copy first.
    auto* holder = new std::shared_ptr<const std::uint8_t>(frame.pixels);
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(holder->get()), size, 0, size, holder,
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(data); });
    // Without a video meta, GStreamer assumes BGRx rows of exactly width × 4 bytes. A 1366-pixel
    // frame is then 5464 bytes a row; if the capture pads rows to 5504, the meta must carry that
    // stride or the picture shears.
    if (frame.bytesPerRow != frame.width * 4) {
      gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
      gint strides[GST_VIDEO_MAX_PLANES] = {frame.bytesPerRow};
      gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRx, guint(frame.width),
                                     guint(frame.height), 1, offsets, strides);
    }
    // The push takes ownership of the buffer, so there is nothing to unref here.
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
  }

  std::uint64_t captured() const { return captured_.load(); }
  std::uint64_t converted() const { return converted_.load(); }
  std::string outputCaps() {
    std::lock_guard lock(capsLock_);
    return outputCaps_;
  }

 private:
  // Runs on the streaming thread for each buffer that reaches the sink. fetch_add returns the
  // previous count, so the caps text is recorded for the first buffer alone and does not follow
  // later size changes.
  static GstPadProbeReturn countConverted(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<ConvertingSink*>(data);
    if (self->converted_.fetch_add(1) == 0) {
      if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gchar* text = gst_caps_to_string(caps);
        std::lock_guard lock(self->capsLock_);
        self->outputCaps_ = text;
        g_free(text);
        gst_caps_unref(caps);
      }
    }
    return GST_PAD_PROBE_OK;
  }

  GstElement* pipeline_ = nullptr;
  GstElement* appsrc_ = nullptr;
  GstElement* scaleCaps_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::atomic<std::uint64_t> captured_{0};
  std::atomic<std::uint64_t> converted_{0};
  std::mutex capsLock_;
  std::string outputCaps_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  double warmup = 1;
  int fps = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (option == "--seconds" && value > 0) seconds = value;
    else if (option == "--warmup" && value >= 0) warmup = value;
    else if (option == "--fps" && value > 0) fps = int(value);
    else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--fps N] [--warmup N]\n", argv[0]);
      return 2;
    }
  }
  gst_init(nullptr, nullptr);

  auto sink = std::make_shared<ConvertingSink>();
  auto engine = ScreenCaptureEngine::create(sink, std::make_unique<X11ScreenCaptureService>(),
                                            std::make_shared<X11ScreenCapturePermission>());
  engine->setOnLog([](const std::string& text) { std::fprintf(stderr, "capture: %s\n", text.c_str()); });
  engine->start(fps, ScreenCaptureEngine::kDefaultMaxSide, true, std::nullopt);
  engine->setUnlocked(true);
  engine->waitUntilIdle();
  if (!engine->isActive()) {
    std::fprintf(stderr, "capture did not start (is DISPLAY set?)\n");
    return 1;
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  const auto startWall = std::chrono::steady_clock::now();
  const double startCpu = cpuSeconds();
  // Baselines are taken after the warm-up, so start-up cost and the first frames stay out of the
  // figures.
  const auto startCaptured = sink->captured();
  const auto startConverted = sink->converted();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Rates are divided by the measured time, since a sleep may last longer than asked.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
  const double cpu = cpuSeconds() - startCpu;
  const auto captured = sink->captured() - startCaptured;
  const auto converted = sink->converted() - startConverted;
  const auto geometry = engine->currentGeometry();
  engine->stop();
  engine->waitUntilIdle();

  std::printf("caps=%s\n", sink->outputCaps().c_str());
  std::printf("size=%dx%d target_fps=%d seconds=%.2f\n", int(geometry.captureWidth), int(geometry.captureHeight),
              fps, elapsed);
  // All CPU time of the process is spread over the converted frames: 1.5 CPU seconds over 5 s with
  // 300 frames gives 5 ms a frame and 30 percent. The percentage is of one core, so several busy
  // threads can take it past 100.
  std::printf("captured_fps=%.2f converted_fps=%.2f cpu_ms_per_frame=%.3f cpu_percent=%.1f\n",
              double(captured) / elapsed, double(converted) / elapsed,
              converted > 0 ? cpu * 1000.0 / double(converted) : 0.0, cpu * 100.0 / elapsed);
  return converted > 0 ? 0 : 1;
}
