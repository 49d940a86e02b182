/*
 * Turns the stored capture settings into a running stream and replaces that stream when settings,
 * layout or failures call for it. Starting and reconfiguring save their values under lock_ and
 * launch a rebuild on another thread, which reads the values anew and gives the new stream
 * callbacks that lead back into the engine. Each stream gets its own id, so a late failure or
 * layout report from a replaced stream is recognised and dropped. lock_ is let go before calls
 * into streams, the sink or the owner's callbacks, since those may come back into the engine.
 */
#include "screen_capture_engine.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <limits>
#include <thread>

namespace quorvex::host {
namespace {

// round() halves away from zero, cleared to even, at least the minimum, within 32 bits.
int captureSide(double points, double scale, int minimum) {
  // An odd 1367 at scale 1 becomes 1366, and 500 with a minimum of 640 becomes 640.
  const double rounded = std::round(points * scale);
  // The cap is applied before the cast, because converting a double that the integer cannot hold
  // is undefined. It is even itself, so clearing the low bit leaves it unchanged.
  constexpr double kLargestEven = std::numeric_limits<std::int32_t>::max() - 1;
  if (!(rounded >= 0)) return minimum;  // also catches NaN
  const auto even = static_cast<std::int64_t>(std::min(rounded, kLargestEven)) & ~std::int64_t{1};
  return static_cast<int>(std::max<std::int64_t>(even, minimum));
}

}  // namespace

// The constructor is private because launch() uses shared_from_this(), which needs a shared_ptr
// owner.
std::shared_ptr<ScreenCaptureEngine> ScreenCaptureEngine::create(std::shared_ptr<CaptureFrameSink> sink,
                                                                 std::unique_ptr<ScreenCaptureService> service,
                                                                 std::shared_ptr<const ScreenCapturePermission> permission) {
  return std::shared_ptr<ScreenCaptureEngine>(
      new ScreenCaptureEngine(std::move(sink), std::move(service), std::move(permission)));
}

ScreenCaptureEngine::ScreenCaptureEngine(std::shared_ptr<CaptureFrameSink> sink,
                                         std::unique_ptr<ScreenCaptureService> service,
                                         std::shared_ptr<const ScreenCapturePermission> permission)
    : sink_(std::move(sink)), service_(std::move(service)), permission_(std::move(permission)) {
  // Gives currentGeometry() an id and bounds before the first stream runs. If the listing fails or
  // lacks the main display, the bounds keep their defaults.
  currentGeometry_.displayID = service_->mainDisplayID();
  if (auto displays = service_->listDisplays(); displays.ok()) {
    for (const auto& display : displays.value()) {
      if (display.displayID == currentGeometry_.displayID) currentGeometry_.bounds = display.bounds;
    }
  }
}

// No launched task can still be running here, since each one holds a shared_ptr to the engine. The
// last owner may be a stream callback that briefly locked its weak pointer, so this can run on a
// stream's thread.
ScreenCaptureEngine::~ScreenCaptureEngine() {
  std::unique_ptr<CaptureStream> stream;
  {
    std::lock_guard guard(lock_);
    stream = std::move(stream_);
  }
  if (stream) stream->stop();
}

// The result lies between 15 and 60: 144 gives 60, 16 stays 16, and 5, 0 or a negative rate gives
// 15.
int ScreenCaptureEngine::clampFps(int fps) {
  const int capped = std::min(fps, 60);
  return capped < 16 ? 15 : capped;
}

double ScreenCaptureEngine::clampMaxSide(double maxSide) {
  // NaN compares false with everything, so it would pass through the min and max below unchanged.
  if (std::isnan(maxSide)) return kDefaultMaxSide;
  return std::max(std::min(maxSide, 3840.0), 960.0);
}

std::optional<CaptureDisplay> ScreenCaptureEngine::chooseDisplay(const std::vector<CaptureDisplay>& displays,
                                                                 std::optional<std::uint32_t> preferredDisplayID,
                                                                 const std::function<std::uint32_t()>& mainDisplayID) {
  if (displays.empty()) return std::nullopt;
  // The main display is asked for through a function, so the query is skipped when the preferred
  // display is found in the list.
  const std::uint32_t target = preferredDisplayID ? *preferredDisplayID : mainDisplayID();
  for (const auto& display : displays) {
    if (display.displayID == target) return display;
  }
  const std::uint32_t main = mainDisplayID();
  for (const auto& display : displays) {
    if (display.displayID == main) return display;
  }
  return displays.front();
}

HostDisplayGeometry ScreenCaptureEngine::computeGeometry(const CaptureDisplay& display, std::optional<DisplayMode> mode,
                                                         double maxSide) {
  double backingScale = 1.0;
  // Without a usable mode the scale stays 1, so the capture is no larger than the display's point
  // size, apart from the minimum sides.
  if (mode && mode->pointWidth >= 1) backingScale = std::max(mode->pixelWidth / mode->pointWidth, 1.0);
  const double width = display.bounds.width;
  const double height = display.bounds.height;
  const double longestSide = width > height ? width : height;
  // A side below 1 is not used as a divisor, which keeps an empty rectangle from dividing by zero.
  const double rawScale = longestSide >= 1 ? maxSide / longestSide : maxSide;
  // With maxSide 2560, a 1440×900 display backed by 2880 pixels gets min(1.78, 2) = 1.78 and is
  // captured at 2560×1600. A 3840-wide display would get 0.67, which is raised to 1, so maxSide
  // limits enlargement but does not shrink the picture below its point size.
  const double scale = std::clamp(std::min(rawScale, backingScale), 1.0, 2.0);

  HostDisplayGeometry geometry;
  geometry.displayID = display.displayID;
  geometry.bounds = display.bounds;
  geometry.captureWidth = captureSide(width, scale, 640);
  geometry.captureHeight = captureSide(height, scale, 360);
  return geometry;
}

void ScreenCaptureEngine::launch(std::function<void(ScreenCaptureEngine&)> task) {
  {
    // Counted before the thread exists, so a waitUntilIdle() right after this call already waits
    // for the task.
    std::lock_guard guard(pendingLock_);
    ++pendingTasks_;
  }
  // The task keeps the engine alive until it is done, like any other owner.
  std::thread([self = shared_from_this(), task = std::move(task)]() mutable {
    task(*self);
    // What the task holds (a stream and its X connection) goes before it counts as done.
    task = nullptr;
    std::lock_guard guard(self->pendingLock_);
    --self->pendingTasks_;
    self->pendingDone_.notify_all();
  }).detach();
}

void ScreenCaptureEngine::waitUntilIdle() {
  std::unique_lock guard(pendingLock_);
  // A task that launches a follow-up raises the count before its own is taken off, so a chain of
  // retries is waited for as a whole. Calling this from inside a task, such as from the geometry
  // callback, would wait for itself forever.
  pendingDone_.wait(guard, [this] { return pendingTasks_ == 0; });
}

void ScreenCaptureEngine::start(int fps, double maxSide, bool showsCursor,
                                std::optional<std::uint32_t> preferredDisplayID) {
  {
    std::lock_guard guard(lock_);
    isActive_ = true;
    fps_ = clampFps(fps);
    maxSide_ = clampMaxSide(maxSide);
    showsCursor_ = showsCursor;
    preferredDisplayID_ = preferredDisplayID;
  }
  // The settings are stored before the launch, so this rebuild sees these values or newer ones.
  // Several quick calls each queue a rebuild, and the last to run uses the latest settings.
  launch([](ScreenCaptureEngine& engine) { engine.rebuildStream(); });
}

void ScreenCaptureEngine::reconfigure(std::optional<int> fps, std::optional<double> maxSide,
                                      std::optional<bool> showsCursor,
                                      std::optional<std::optional<std::uint32_t>> preferredDisplayID) {
  bool active = false;
  {
    std::lock_guard guard(lock_);
    if (fps) fps_ = clampFps(*fps);
    if (maxSide) maxSide_ = clampMaxSide(*maxSide);
    if (showsCursor) showsCursor_ = *showsCursor;
    if (preferredDisplayID) preferredDisplayID_ = *preferredDisplayID;
    active = isActive_;
  }
  if (active) launch([](ScreenCaptureEngine& engine) { engine.rebuildStream(); });
}

void ScreenCaptureEngine::setUnlocked(bool unlocked) {
  std::lock_guard guard(lock_);
  framesUnlocked_ = unlocked;
}

void ScreenCaptureEngine::stop() {
  // Shared rather than unique because the lambda below is stored in a std::function, which needs
  // copyable captures. The stream is stopped on a launched thread, so the caller does not wait for
  // it.
  std::shared_ptr<CaptureStream> stream;
  {
    std::lock_guard guard(lock_);
    isActive_ = false;
    // Unlocking does not survive a stop: after the next start, frames are dropped until
    // setUnlocked(true) is called again.
    framesUnlocked_ = false;
    stream = std::move(stream_);
    streamId_ = 0;
  }
  // Ends a retry's pause early; the waiting task then sees the engine inactive and returns without
  // rebuilding.
  stopped_.notify_all();
  if (stream) launch([stream](ScreenCaptureEngine&) { stream->stop(); });
}

HostDisplayGeometry ScreenCaptureEngine::currentGeometry() const {
  std::lock_guard guard(lock_);
  return currentGeometry_;
}

bool ScreenCaptureEngine::isActive() const {
  std::lock_guard guard(lock_);
  return isActive_;
}

int ScreenCaptureEngine::fps() const {
  std::lock_guard guard(lock_);
  return fps_;
}

double ScreenCaptureEngine::maxSide() const {
  std::lock_guard guard(lock_);
  return maxSide_;
}

bool ScreenCaptureEngine::showsCursor() const {
  std::lock_guard guard(lock_);
  return showsCursor_;
}

std::optional<std::uint32_t> ScreenCaptureEngine::preferredDisplayID() const {
  std::lock_guard guard(lock_);
  return preferredDisplayID_;
}

void ScreenCaptureEngine::setOnLog(std::function<void(const std::string&)> onLog) {
  std::lock_guard guard(lock_);
  onLog_ = std::move(onLog);
}

void ScreenCaptureEngine::setOnGeometryChanged(std::function<void(const HostDisplayGeometry&)> onGeometryChanged) {
  std::lock_guard guard(lock_);
  onGeometryChanged_ = std::move(onGeometryChanged);
}

void ScreenCaptureEngine::report(const std::string& text) {
  std::function<void(const std::string&)> onLog;
  {
    std::lock_guard guard(lock_);
    // The callback is copied and called without lock_, so it can use the engine's getters and
    // setters without deadlocking.
    onLog = onLog_;
  }
  if (onLog) onLog(text);
}

void ScreenCaptureEngine::forwardFrame(const webrtc::VideoFrame& frame) {
  {
    std::lock_guard guard(lock_);
    // Frames dropped here do not reset the retry count, so a stream that runs while still locked
    // does not earn a fresh round.
    if (!isActive_ || !framesUnlocked_) return;
    restartAttempts_ = 0;  // the stream works: a later failure starts a fresh round of retries
  }
  sink_->deliverFrame(frame);
}

void ScreenCaptureEngine::restartForLayout(std::uint64_t streamId) {
  {
    std::lock_guard guard(lock_);
    // Only the running stream asks, and only once: the rebuild replaces it.
    if (!isActive_ || streamId != streamId_) return;
    // With the id cleared, a second layout report or a stop error from the same stream no longer
    // matches, so one stream cannot trigger two restarts.
    streamId_ = 0;
  }
  // The server may still be settling into the new layout: a failed rebuild is retried.
  launch([](ScreenCaptureEngine& engine) {
    if (!engine.rebuildStream()) engine.restartAfterFailure(0, {});
  });
}

// A stream's own failure carries its id and is logged with the reason; a failed rebuild carries 0
// and only moves on to the next pause. Each retry that fails calls this again from its own task.
void ScreenCaptureEngine::restartAfterFailure(std::uint64_t streamId, const std::string& stoppedReason) {
  int delayMs = 0;
  {
    std::lock_guard guard(lock_);
    if (!isActive_) return;
    if (streamId != 0) {
      if (streamId != streamId_) return;  // a stream already replaced, or its restart is under way
      streamId_ = 0;
    } else if (stream_) {
      return;  // a failed retry, but another rebuild has since got a stream running
    }
    // Attempts 0 to 4 wait 200, 400, 800, 1600 and 3200 ms, 6.2 seconds in all. After that the
    // delay stays 0, which below means giving up.
    if (restartAttempts_ < static_cast<int>(std::size(kRestartDelaysMs))) delayMs = kRestartDelaysMs[restartAttempts_++];
  }
  if (streamId != 0) report(std::string(kStreamStoppedPrefix) + stoppedReason);
  if (delayMs == 0) {
    report(std::string(kRestartGaveUpText));
    return;
  }
  launch([delayMs](ScreenCaptureEngine& engine) {
    {
      std::unique_lock guard(engine.lock_);
      // The wait releases lock_ while it sleeps, so other calls go on during the pause.
      if (engine.stopped_.wait_for(guard, std::chrono::milliseconds(delayMs), [&] { return !engine.isActive_; })) return;
    }
    if (!engine.rebuildStream()) engine.restartAfterFailure(0, {});
  });
}

bool ScreenCaptureEngine::rebuildStream() {
  // Held for the whole rebuild, callbacks included, so overlapping requests queue up instead of
  // starting streams side by side.
  std::lock_guard rebuildGuard(rebuildLock_);
  // Checked before the old stream is touched: a refusal here leaves a running stream in place,
  // while the failures further down leave none.
  if (!permission_->isGranted()) {
    const std::string denial = permission_->denialText();
    report(denial.empty() ? std::string(kPermissionMissingText) : denial);
    return false;
  }

  std::unique_ptr<CaptureStream> previous;
  {
    std::lock_guard guard(lock_);
    previous = std::move(stream_);
    streamId_ = 0;
  }
  // The old stream is stopped before the new one starts, so the two do not feed the sink together.
  // This happens outside lock_ because the stream's callbacks take that lock, and a stop that
  // waits for them would deadlock.
  if (previous) previous->stop();

  auto displays = service_->listDisplays();
  if (!displays.ok()) {
    report(std::string(kPrepareErrorPrefix) + displays.error().description);
    return false;
  }

  std::uint64_t streamId = 0;
  std::optional<std::uint32_t> preferred;
  int fps = kDefaultFps;
  double maxSide = kDefaultMaxSide;
  bool showsCursor = true;
  {
    std::lock_guard guard(lock_);
    // Ids start at 1 and are not reused, which keeps 0 free to mean no stream.
    streamId = ++lastStreamId_;
    preferred = preferredDisplayID_;
    fps = fps_;
    maxSide = maxSide_;
    showsCursor = showsCursor_;
  }

  const auto chosen = chooseDisplay(displays.value(), preferred, [this] { return service_->mainDisplayID(); });
  if (!chosen) {
    report(std::string(kNoDisplayText));
    return false;
  }

  const HostDisplayGeometry geometry = computeGeometry(*chosen, service_->currentMode(chosen->displayID), maxSide);
  {
    std::lock_guard guard(lock_);
    currentGeometry_ = geometry;
  }
  // The sink learns the size and rate before the stream starts, so the first frame already meets
  // the new format.
  sink_->adaptOutputFormat(geometry.captureWidth, geometry.captureHeight, fps);

  CaptureStreamConfig config;
  config.displayID = geometry.displayID;
  config.sourceRect = geometry.bounds;
  config.width = geometry.captureWidth;
  config.height = geometry.captureHeight;
  config.fps = fps;
  config.showsCursor = showsCursor;
  config.queueDepth = kQueueDepth;

  CaptureStreamHandlers handlers;
  // The engine owns the stream and the stream owns these handlers, so a strong pointer here would
  // form a cycle that keeps both alive.
  const std::weak_ptr<ScreenCaptureEngine> weakSelf = weak_from_this();
  handlers.onFrame = [weakSelf](const webrtc::VideoFrame& frame) {
    if (auto self = weakSelf.lock()) self->forwardFrame(frame);
  };
  handlers.onStoppedWithError = [weakSelf, streamId](const std::string& description) {
    if (auto self = weakSelf.lock()) self->restartAfterFailure(streamId, description);
  };
  handlers.onLayoutChanged = [weakSelf, streamId] {
    if (auto self = weakSelf.lock()) self->restartForLayout(streamId);
  };

  auto started = service_->startStream(config, std::move(handlers));
  if (!started.ok()) {
    report(std::string(kPrepareErrorPrefix) + started.error().description);
    return false;
  }

  std::unique_ptr<CaptureStream> replaced;
  {
    std::unique_lock guard(lock_);
    // A stop() may have come in while the stream was starting. It found no stream to take, so the
    // new one has to be stopped here.
    if (!isActive_) {
      guard.unlock();
      started.value()->stop();
      return false;
    }
    replaced = std::move(stream_);
    stream_ = std::move(started.value());
    streamId_ = streamId;
  }
  if (replaced) replaced->stop();

  report("✅ 화면 전송 시작: " + std::to_string(geometry.captureWidth) + "×" + std::to_string(geometry.captureHeight) +
         " (논리 " + std::to_string(static_cast<std::int64_t>(geometry.bounds.width)) + "×" +
         std::to_string(static_cast<std::int64_t>(geometry.bounds.height)) + ") @ " + std::to_string(fps) + "fps");

  std::function<void(const HostDisplayGeometry&)> onGeometryChanged;
  {
    std::lock_guard guard(lock_);
    onGeometryChanged = onGeometryChanged_;
  }
  // Runs once the new stream is in place and with rebuildLock_ still held. A reconfigure() from
  // the callback is fine, as its rebuild runs on another thread after this one returns.
  if (onGeometryChanged) onGeometryChanged(geometry);
  return true;
}

}  // namespace quorvex::host
