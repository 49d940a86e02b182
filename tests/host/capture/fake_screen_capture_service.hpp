#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/capture/screen_capture_permission.hpp"
#include "host/capture/screen_capture_service.hpp"

namespace quorvex::testing {

class FakeScreenCapturePermission final : public host::ScreenCapturePermission {
 public:
  // Atomic so that a test can flip it while another thread is asking.
  std::atomic<bool> granted = true;
  bool isGranted() const override { return granted; }
  void request() override {}
};

// Displays and streams under the test's control. Streams record their config and whether they
// were stopped; the test pushes frames through the running one.
class FakeScreenCaptureService final : public host::ScreenCaptureService {
 public:
  struct Stream {
    host::CaptureStreamConfig config;
    host::CaptureStreamHandlers handlers;
    std::atomic<bool> stopped = false;
  };

  struct State {
    std::mutex lock;
    Result<std::vector<host::CaptureDisplay>> displays = std::vector<host::CaptureDisplay>{};
    std::uint32_t mainDisplayID = 1;
    std::optional<host::DisplayMode> mode;
    std::optional<Error> startError;
    std::vector<std::shared_ptr<Stream>> streams;
    // Runs inside startStream, before it returns (to stop the engine mid-rebuild).
    std::function<void()> duringStart;

    // The newest stream, whether or not it was stopped, or null before the first successful start.
    std::shared_ptr<Stream> latest() {
      std::lock_guard guard(lock);
      return streams.empty() ? nullptr : streams.back();
    }
    // Stopped streams stay in the list, so they have to be skipped here: three starts and two
    // stops give 1.
    int running() {
      std::lock_guard guard(lock);
      int count = 0;
      for (const auto& stream : streams) count += stream->stopped ? 0 : 1;
      return count;
    }
  };

  explicit FakeScreenCaptureService(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Result<std::vector<host::CaptureDisplay>> listDisplays() override {
    std::lock_guard guard(state_->lock);
    return state_->displays;
  }
  std::uint32_t mainDisplayID() override { return state_->mainDisplayID; }
  std::optional<host::DisplayMode> currentMode(std::uint32_t) override { return state_->mode; }

  Result<std::unique_ptr<host::CaptureStream>> startStream(const host::CaptureStreamConfig& config,
                                                           host::CaptureStreamHandlers handlers) override {
    // Called without the lock, so the callback may use latest() or running(). The new stream is
    // not in the list yet at this point.
    if (state_->duringStart) state_->duringStart();
    // A failed start leaves the list as it was, so latest() still returns the stream before it.
    if (state_->startError) return *state_->startError;
    auto stream = std::make_shared<Stream>();
    stream->config = config;
    stream->handlers = std::move(handlers);
    {
      std::lock_guard guard(state_->lock);
      state_->streams.push_back(stream);
    }
    return std::unique_ptr<host::CaptureStream>(new Handle(stream));
  }

 private:
  class Handle final : public host::CaptureStream {
   public:
    explicit Handle(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
    // Sets only the flag. The handlers stay callable, which lets a test send a late frame through
    // a stopped stream.
    void stop() override { stream_->stopped = true; }

   private:
    // Shared with State, so the record outlives the engine's handle.
    std::shared_ptr<Stream> stream_;
  };

  std::shared_ptr<State> state_;
};

class RecordingFrameSink final : public host::CaptureFrameSink {
 public:
  struct Format {
    int width, height, fps;
    friend bool operator==(const Format&, const Format&) = default;
  };

  void adaptOutputFormat(int captureWidth, int captureHeight, int fps) override {
    std::lock_guard guard(lock);
    formats.push_back({captureWidth, captureHeight, fps});
  }
  void deliverFrame(const webrtc::VideoFrame& frame) override {
    std::lock_guard guard(lock);
    frames.push_back(frame);
  }
  std::size_t frameCount() {
    std::lock_guard guard(lock);
    return frames.size();
  }

  std::mutex lock;
  std::vector<Format> formats;
  std::vector<webrtc::VideoFrame> frames;
};

}  // namespace quorvex::testing
