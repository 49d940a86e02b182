/*
 * Negotiates a BGRx or BGRA video stream with PipeWire and turns its buffers into I420 frames for
 * the handlers. start() builds loop, context, core and stream; from then on the callbacks run on
 * the loop's thread, where a format must arrive before pictures are converted. Each processing
 * round drains the queue, works out what changed, and composes one frame at most. stop() raises
 * the stopping flag, tears everything down and then calls onEnded.
 */
#include "host/capture/platform/pipewire_capture_stream.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "host/capture/frame_difference.hpp"
#include "host/capture/i420_frame_composer.hpp"

namespace quorvex::host {
namespace {

constexpr std::string_view kDomain = "PipeWireCapture";
// Frames the sink may hold at once while the capture fills the next one (as the X11 stream).
constexpr int kMinimumRing = 4;
// Damage rectangles a buffer may carry; more arrive as one bounding box.
constexpr int kMaxDamageRegions = 16;

Error pipewireError(int code, std::string description) { return Error{std::string(kDomain), code, std::move(description)}; }

// PipeWire must be initialised before its other calls; the flag lets several streams start at the
// same time on different threads.
void initPipeWireOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// Shared by the stream object and, when stop() is called on the loop thread, by the thread that
// finishes the teardown. PipeWire's listeners hold a raw pointer to it, so it must stay at one
// address until destroy() has run. Format, composer and previous are used by the loop callbacks
// without a lock of their own; only stopping is set from outside.
struct PipeWireCaptureState {
  PipeWireCaptureStream::Options options;
  CaptureStreamHandlers handlers;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  spa_hook coreListener{};
  spa_video_info_raw format{};
  bool formatKnown = false;
  std::unique_ptr<I420FrameComposer> composer;
  // The last picture converted, kept from the compositor until the next one has been compared
  // with it (for buffers without damage metadata).
  pw_buffer* previous = nullptr;
  bool wholePending = true;  // the first frame after a format: everything
  std::atomic<bool> stopping{false};
  bool endedReported = false;

  ~PipeWireCaptureState() { destroy(); }

  // Stops the loop first, so no callback runs on its thread while the objects go. Then each object
  // goes before the one it was made from: stream, core, context, loop. The pointers end up null,
  // which makes the second call from the destructor do nothing. Must not run on the loop thread,
  // because stopping the loop joins that thread.
  void destroy() {
    if (loop != nullptr) pw_thread_loop_stop(loop);
    previous = nullptr;  // the stream takes its buffers back as it goes
    if (stream != nullptr) pw_stream_destroy(stream);
    if (core != nullptr) pw_core_disconnect(core);
    if (context != nullptr) pw_context_destroy(context);
    if (loop != nullptr) pw_thread_loop_destroy(loop);
    stream = nullptr;
    core = nullptr;
    context = nullptr;
    loop = nullptr;
  }

  // Gives the kept buffer back to the stream. A buffer that is dequeued and never queued again is
  // lost to the compositor, so each path through onProcess() either queues its buffer or stores it
  // in previous.
  void releasePrevious() {
    if (previous != nullptr && stream != nullptr) pw_stream_queue_buffer(stream, previous);
    previous = nullptr;
  }
  void onParamChanged(std::uint32_t id, const spa_pod* param);
  void onProcess();
  void onStateChanged(pw_stream_state state, const char* error);
  void reportEnded(const std::string& description);
};

// Reports the end at most once, since an error may be followed by a disconnect. An end caused by
// stop() is not reported, because stopping is already set by then.
void PipeWireCaptureState::reportEnded(const std::string& description) {
  if (endedReported || stopping) return;
  endedReported = true;
  if (handlers.onStoppedWithError) handlers.onStoppedWithError(description);
}

void PipeWireCaptureState::onStateChanged(pw_stream_state state, const char* error) {
  if (state == PW_STREAM_STATE_ERROR) {
    reportEnded(std::string("PipeWire 스트림 오류: ") + (error != nullptr ? error : ""));
  } else if (state == PW_STREAM_STATE_UNCONNECTED) {
    reportEnded("PipeWire 스트림이 끝났습니다.");
  }
}

void PipeWireCaptureState::onParamChanged(std::uint32_t id, const spa_pod* param) {
  // A null param means the format was cleared; other ids carry nothing this stream reads.
  if (param == nullptr || id != SPA_PARAM_Format) return;
  std::uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  format = info;
  formatKnown = true;
  // The ring has room for at least four frames: a queue depth of 3 gives 4, a depth of 6 gives 6.
  composer = std::make_unique<I420FrameComposer>(int(info.size.width), int(info.size.height),
                                                 std::max(options.queueDepth, kMinimumRing));
  // The kept picture has the old format's size, and comparing it with a picture of the new size
  // could read past its end.
  releasePrevious();
  wholePending = true;

  // Shared memory the CPU can read (one buffer more than the queue: the last picture is kept
  // for comparison), and the metadata that says what changed.
  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[3];
  // With a queue depth of 3 this asks for 4 buffers, with a depth of 1 for 3. One block is
  // requested because onProcess() reads only datas[0]. The finished pods lie in the local array
  // above, so it has to live until the update call below.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(std::max(options.queueDepth + 1, 3), 3, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  // Room for 16 rectangles is preferred, and as little as one is accepted.
  params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
      SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kMaxDamageRegions, sizeof(spa_meta_region),
                               sizeof(spa_meta_region) * kMaxDamageRegions)));
  pw_stream_update_params(stream, params, 3);
}

// Runs when buffers are ready and may find several queued. If three are waiting, the first two go
// straight back and the third is converted with the damage of all three, because the last composed
// picture has none of those changes yet. A single buffer without damage metadata makes the
// collected rectangles incomplete, so the change is then found by comparison or taken as the whole
// picture.
void PipeWireCaptureState::onProcess() {
  pw_buffer* newest = nullptr;
  DirtyRegion changes;
  bool damageKnown = true;
  // Only the newest picture is converted; the damage of the ones skipped still counts.
  while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
    if (newest != nullptr) pw_stream_queue_buffer(stream, newest);
    newest = next;
    spa_buffer* buffer = next->buffer;
    const auto* header =
        static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) continue;
    spa_meta* damage = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
    if (damage == nullptr) {
      damageKnown = false;
      continue;
    }
    spa_meta_region* region = nullptr;
    spa_meta_for_each(region, damage) {
      // An invalid region, one with no width or height, marks the end of the list when fewer
      // rectangles are used than there is room for.
      if (!spa_meta_region_is_valid(region)) break;
      changes.add(webrtc::FrameRect{region->region.position.x, region->region.position.y,
                                    int(region->region.size.width), int(region->region.size.height)});
    }
  }
  if (newest == nullptr) return;
  spa_buffer* buffer = newest->buffer;
  const spa_data& data = buffer->datas[0];
  if (!formatKnown || composer == nullptr || stopping || data.data == nullptr || data.chunk == nullptr ||
      data.chunk->size == 0) {
    // A buffer without picture (a cursor-only update, or before the format): nothing to send.
    pw_stream_queue_buffer(stream, newest);
    return;
  }
  const int width = int(format.size.width);
  const int height = int(format.size.height);
  const webrtc::FrameRect whole{0, 0, width, height};
  // Both accepted formats take four bytes a pixel, so without a stride a row 1920 wide counts as
  // 7680 bytes.
  const int stride = data.chunk->stride > 0 ? data.chunk->stride : width * 4;
  const auto* pixels = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
  if (!damageKnown && previous != nullptr) {
    // A compositor that does not say what changed (Mutter before 44) still sends only when
    // something did: finding where costs one pass over the two pictures.
    const spa_data& before = previous->buffer->datas[0];
    // The result replaces the rectangles gathered above, which may cover only some of the buffers.
    // The kept picture has the same width and height, as a format change drops it.
    changes = FrameDifference::between(static_cast<const std::uint8_t*>(before.data) + before.chunk->offset,
                                       before.chunk->stride > 0 ? before.chunk->stride : width * 4, pixels, stride,
                                       width, height);
  } else if (!damageKnown) {
    changes.add(whole);
  }
  // Stays set until a frame really comes out, so a first attempt that finds no free picture is
  // followed by another full one.
  if (wholePending) {
    changes.clear();
    changes.add(whole);
  }
  // Damage may reach past the picture's edges; the composer gets only the part inside.
  DirtyRegion clipped;
  for (const webrtc::FrameRect& rect : changes.rects()) clipped.add(rect.intersected(whole));
  // previous stays in place here and remains the picture to compare with.
  if (clipped.empty()) {
    pw_stream_queue_buffer(stream, newest);
    return;  // the same picture again
  }
  // Marked before composing, so that the change is on record even when compose() returns no frame.
  composer->markChanged(clipped);
  std::optional<webrtc::VideoFrame> frame = composer->compose(pixels, stride, std::nullopt);
  // What the next picture is compared with; with damage metadata nothing needs keeping.
  releasePrevious();
  if (damageKnown) {
    pw_stream_queue_buffer(stream, newest);
  } else {
    // Kept even when no frame came out: its changes are already marked, so the next comparison
    // only has to find what is newer.
    previous = newest;
  }
  if (!frame) return;  // every picture still held downstream: the changes wait in the pictures
  wholePending = false;
  // The time is taken from the steady clock after conversion, not from the buffer's header.
  frame->timestampNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (handlers.onFrame) handlers.onFrame(*frame);
}

namespace {

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireCaptureState*>(data)->onStateChanged(state, error);
  };
  events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
    static_cast<PipeWireCaptureState*>(data)->onParamChanged(id, param);
  };
  events.process = [](void* data) { static_cast<PipeWireCaptureState*>(data)->onProcess(); };
  // PipeWire frees its buffers on renegotiation or disconnect; forgetting the kept one here
  // prevents a later read or queue of a dead buffer.
  events.remove_buffer = [](void* data, pw_buffer* buffer) {
    auto* state = static_cast<PipeWireCaptureState*>(data);
    if (state->previous == buffer) state->previous = nullptr;
  };
  return events;
}();

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = [](void* data, std::uint32_t id, int, int, const char* message) {
    // Only errors on the core object itself end the capture; those for other ids are ignored here.
    if (id == PW_ID_CORE) {
      static_cast<PipeWireCaptureState*>(data)->reportEnded(std::string("PipeWire 연결 오류: ") +
                                                           (message != nullptr ? message : ""));
    }
  };
  return events;
}();

}  // namespace

// Returns once the connection has been requested, not when the first picture arrives: later
// failures reach onStoppedWithError. On an early return the state's destructor releases whatever
// was already created.
Result<std::unique_ptr<CaptureStream>> PipeWireCaptureStream::start(const Options& options,
                                                                   CaptureStreamHandlers handlers) {
  initPipeWireOnce();
  auto state = std::make_shared<PipeWireCaptureState>();
  state->options = options;
  state->handlers = std::move(handlers);
  state->loop = pw_thread_loop_new("screen capture", nullptr);
  if (state->loop == nullptr) return pipewireError(1, "PipeWire 스레드를 만들 수 없습니다.");
  state->context = pw_context_new(pw_thread_loop_get_loop(state->loop), nullptr, 0);
  if (state->context == nullptr) return pipewireError(1, "PipeWire를 준비할 수 없습니다.");
  if (pw_thread_loop_start(state->loop) < 0) return pipewireError(1, "PipeWire 스레드를 시작할 수 없습니다.");

  // The loop thread is already running, so creating and connecting objects needs its lock.
  pw_thread_loop_lock(state->loop);
  // Unlocks before the state is destroyed on return. Destroying it joins the loop thread, which
  // could wait for this lock forever.
  auto unlockWith = [&](Error error) {
    pw_thread_loop_unlock(state->loop);
    return error;
  };
  state->core = pw_context_connect(state->context, nullptr, 0);
  if (state->core == nullptr) return unlockWith(pipewireError(2, "PipeWire에 연결할 수 없습니다."));
  pw_core_add_listener(state->core, &state->coreListener, &kCoreEvents, state.get());
  state->stream = pw_stream_new(state->core, "Quorvex screen",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (state->stream == nullptr) return unlockWith(pipewireError(3, "PipeWire 스트림을 만들 수 없습니다."));
  // Added before connecting, so that no state or format change is missed.
  pw_stream_add_listener(state->stream, &state->streamListener, &kStreamEvents, state.get());

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  // An fps of 0 or less becomes 1, and 500 becomes 240.
  const int fps = std::clamp(options.fps, 1, 240);
  spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{8192, 8192};
  if (options.requestedSize) {
    // With all three equal the range allows one size only. Otherwise 1920x1080 is merely the
    // preference and the node's own size is taken up to 8192x8192.
    defaultSize = minSize = maxSize = {std::uint32_t(options.requestedSize->width),
                                       std::uint32_t(options.requestedSize->height)};
  }
  // A frame rate of 0/1 means variable: pictures come when something changes. The wanted rate goes
  // into maxFramerate as the upper limit.
  spa_fraction zero{0, 1}, wanted{std::uint32_t(fps), 1}, lowest{1, 1};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&zero), SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&wanted, &lowest, &wanted)));
  // MAP_BUFFERS makes the shared memory readable through data.data, which onProcess() depends on.
  // RT_PROCESS is left out, so processing runs on the loop thread along with the format callback.
  // With it, the two could touch composer and previous at the same time.
  const int connected = pw_stream_connect(
      state->stream, PW_DIRECTION_INPUT, options.nodeId,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (connected < 0) return unlockWith(pipewireError(4, "PipeWire 화면 스트림에 연결할 수 없습니다."));
  pw_thread_loop_unlock(state->loop);
  return std::unique_ptr<CaptureStream>(new PipeWireCaptureStream(std::move(state)));
}

PipeWireCaptureStream::PipeWireCaptureStream(std::shared_ptr<PipeWireCaptureState> state) : state_(std::move(state)) {}

PipeWireCaptureStream::~PipeWireCaptureStream() { stop(); }

// The first call does the work and later ones, such as the destructor's, return at once. On
// another thread it blocks until the loop has ended, so no handler runs after it returns. Called
// from a handler, it returns before the teardown is done.
void PipeWireCaptureStream::stop() {
  if (state_->stopping.exchange(true)) return;
  if (state_->loop != nullptr && pw_thread_loop_in_thread(state_->loop)) {
    // Called from a frame callback: the loop cannot stop itself, so another thread ends it.
    std::thread([state = state_] {
      state->destroy();
      if (state->options.onEnded) state->options.onEnded();
    }).detach();
    return;
  }
  if (state_->loop != nullptr) {
    pw_thread_loop_lock(state_->loop);
    // The disconnect changes the stream's state to unconnected; as stopping is already set,
    // reportEnded() stays quiet.
    pw_stream_disconnect(state_->stream);
    pw_thread_loop_unlock(state_->loop);
  }
  state_->destroy();
  // Comes after the teardown, when the stream no longer holds the node.
  if (state_->options.onEnded) state_->options.onEnded();
}

}  // namespace quorvex::host
