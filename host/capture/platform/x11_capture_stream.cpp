#include "host/capture/platform/x11_capture_stream.hpp"

#include <pthread.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "host/capture/i420_frame_composer.hpp"
#include "host/capture/platform/x11_damage_watch.hpp"
#include "host/capture/platform/x11_shm_image.hpp"

namespace quorvex::host {

using webrtc::FrameRect;
using webrtc::VideoFrame;

namespace {

using Clock = std::chrono::steady_clock;

// This many failed reads in a row end the stream (the monitor or the server went away).
constexpr int kFailedReadsBeforeStop = 30;
// Frames the sink may hold at once (the encoder's queue and the frame it repeats) while the
// capture fills the next one.
constexpr int kMinimumRing = 4;

}  // namespace

// Everything the capture thread touches. Shared by the stream object and the thread, so
// neither outlives what it reads.
struct X11CaptureState {
  CaptureStreamHandlers handlers;  // released last, once the connection is closed
  DisplayConnection display;       // before the images: they detach from it as they go
  CaptureStreamConfig config;
  FrameRect source;
  std::unique_ptr<X11ShmImage> mirror;   // the monitor as last read
  std::unique_ptr<X11ShmImage> scratch;  // rows of narrower reads pass through here
  std::unique_ptr<X11DamageWatch> damage;
  std::unique_ptr<I420FrameComposer> composer;
  std::optional<CursorImage> cursor;
  std::atomic<bool> stopping{false};
  int wakeFd = -1;
  int randrEventBase = -1;  // -1 without RandR
  bool layoutReported = false;

  ~X11CaptureState() {
    if (wakeFd >= 0) close(wakeFd);
  }

  void run();
  void readEvents();
  bool waitForWork(std::optional<Clock::time_point> until);
  bool readChanges(DirtyRegion& changes);
  void readCursor();
  void deliver(VideoFrame frame, Clock::time_point now);
};

Result<std::unique_ptr<CaptureStream>> X11CaptureStream::start(DisplayConnection display,
                                                               const CaptureStreamConfig& config,
                                                               CaptureStreamHandlers handlers,
                                                               const FrameRect& source) {
  auto state = std::make_shared<X11CaptureState>();
  Display* connection = display.get();
  state->display = std::move(display);
  state->config = config;
  state->handlers = std::move(handlers);
  state->source = source;
  auto mirror = X11ShmImage::create(connection, source.width, source.height);
  if (!mirror.ok()) return mirror.error();
  auto scratch = X11ShmImage::create(connection, source.width, source.height);
  if (!scratch.ok()) return scratch.error();
  state->mirror = std::move(mirror.value());
  state->scratch = std::move(scratch.value());
  state->damage = X11DamageWatch::create(connection, config.showsCursor);
  // A new screen size or monitor layout makes this stream's rectangle stale; the engine rebuilds.
  int randrErrorBase = 0;
  if (XRRQueryExtension(connection, &state->randrEventBase, &randrErrorBase)) {
    XRRSelectInput(connection, DefaultRootWindow(connection), RRScreenChangeNotifyMask);
  } else {
    state->randrEventBase = -1;
  }
  state->composer = std::make_unique<I420FrameComposer>(source.width, source.height,
                                                        std::max(config.queueDepth, kMinimumRing));
  state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) return Error{"X11ScreenCapture", 8, "캡처 스레드를 준비할 수 없습니다."};
  return std::unique_ptr<CaptureStream>(new X11CaptureStream(std::move(state)));
}

X11CaptureStream::X11CaptureStream(std::shared_ptr<X11CaptureState> state) : state_(std::move(state)) {
  thread_ = std::thread([state = state_] {
    pthread_setname_np(pthread_self(), "screen capture");
    state->run();
  });
}

X11CaptureStream::~X11CaptureStream() { stop(); }

void X11CaptureStream::stop() {
  state_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(state_->wakeFd, &one, sizeof one);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from a frame callback: the thread finishes on its own, holding its state.
    thread_.detach();
  } else {
    thread_.join();
  }
}

// Reads every event the connection has queued.
void X11CaptureState::readEvents() {
  bool layoutChanged = false;
  while (XPending(display.get()) > 0) {
    XEvent event;
    XNextEvent(display.get(), &event);
    if (randrEventBase >= 0 && event.type == randrEventBase + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&event);
      layoutChanged = true;
    } else if (damage) {
      damage->handleEvent(event);
    }
  }
  if (layoutChanged && !layoutReported && handlers.onLayoutChanged) {
    layoutReported = true;  // once: the rebuild replaces this stream
    handlers.onLayoutChanged();
  }
}

// Waits for X events or a stop, until `until` (or without end). False once stopping.
bool X11CaptureState::waitForWork(std::optional<Clock::time_point> until) {
  XFlush(display.get());
  if (XPending(display.get()) > 0) return !stopping;
  int timeoutMs = -1;
  if (until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    timeoutMs = static_cast<int>(std::max<long long>(left, 0));
  }
  pollfd fds[2] = {{ConnectionNumber(display.get()), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  poll(fds, 2, timeoutMs);
  return !stopping;
}

// Brings the mirror up to date with `changes` (monitor coordinates). False when a read failed.
bool X11CaptureState::readChanges(DirtyRegion& changes) {
  const Window root = DefaultRootWindow(display.get());
  for (const FrameRect& rect : changes.rects()) {
    const FrameRect onRoot{rect.x + source.x, rect.y + source.y, rect.width, rect.height};
    if (!mirror->read(display.get(), root, onRoot, rect.x, rect.y, *scratch)) return false;
  }
  return true;
}

void X11CaptureState::readCursor() {
  cursor.reset();
  XFixesCursorImage* image = XFixesGetCursorImage(display.get());
  if (image == nullptr) return;
  CursorImage next;
  next.rect = {image->x - image->xhot - source.x, image->y - image->yhot - source.y, image->width, image->height};
  next.argb.resize(static_cast<std::size_t>(image->width) * image->height);
  // Xlib hands the ARGB pixels out as longs.
  for (std::size_t i = 0; i < next.argb.size(); ++i) next.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
  XFree(image);
  cursor = std::move(next);
}

void X11CaptureState::deliver(VideoFrame frame, Clock::time_point now) {
  frame.timestampNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (handlers.onFrame) handlers.onFrame(frame);
}

void X11CaptureState::run() {
  const auto period = std::chrono::nanoseconds(1'000'000'000 / std::max(config.fps, 1));
  const FrameRect whole{0, 0, source.width, source.height};
  int failedReads = 0;
  bool composePending = true;  // the first frame: everything
  DirtyRegion pendingChanges;
  pendingChanges.add(whole);
  std::optional<Clock::time_point> lastFrameAt;

  while (!stopping) {
    readEvents();
    const bool screenChanged = !damage || damage->screenChanged();
    const bool cursorChanged = damage ? damage->cursorChanged() : config.showsCursor;
    const bool wanted = composePending || screenChanged || cursorChanged;
    const auto now = Clock::now();
    const auto due = lastFrameAt ? *lastFrameAt + period : now;
    if (!wanted || now < due) {
      // Nothing to send, or not yet: sleep until the server reports a change or the slot opens.
      if (!waitForWork(wanted ? std::optional(due) : std::nullopt)) break;
      continue;
    }

    if (damage) {
      const DirtyRegion changes = damage->takeScreenChanges();
      for (const FrameRect& rect : changes.rects()) {
        pendingChanges.add(FrameRect{rect.x - source.x, rect.y - source.y, rect.width, rect.height}.intersected(whole));
      }
    } else {
      pendingChanges.add(whole);
    }
    if (!readChanges(pendingChanges)) {
      if (++failedReads >= kFailedReadsBeforeStop) {
        if (handlers.onStoppedWithError) handlers.onStoppedWithError("X 화면을 읽을 수 없습니다 (MIT-SHM).");
        return;
      }
      lastFrameAt = now;  // try again in the next slot
      composePending = true;
      continue;
    }
    failedReads = 0;
    composer->markChanged(pendingChanges);
    const bool changed = !pendingChanges.empty();
    pendingChanges.clear();

    const bool cursorMoved = damage ? damage->takeCursorChange() : config.showsCursor;
    if (config.showsCursor && (cursorMoved || !cursor)) readCursor();
    if (!changed && !cursorMoved && !composePending) continue;  // the change lay on another monitor

    std::optional<VideoFrame> frame =
        composer->compose(mirror->data(), mirror->bytesPerRow(), config.showsCursor ? cursor : std::nullopt);
    lastFrameAt = now;
    // Every picture still held downstream: the changes wait in the pictures for the next slot.
    composePending = !frame;
    if (frame) deliver(std::move(*frame), now);
  }
}

}  // namespace quorvex::host
