// Built with AddressSanitizer in every build: a stream whose last owner lets go from inside
// its own frame callback must not touch its freed state afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/fixtures/xvfb_display.hpp"

// AddressSanitizer calls this function at startup for its default options. abort_on_error makes a
// report end the process with an abort, and detect_leaks=0 turns the leak check off.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:abort_on_error=1"; }

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;

// Sets its flag when destroyed: the capture thread's state (which holds the handlers) is gone.
struct ReleaseSentinel {
  explicit ReleaseSentinel(std::shared_ptr<std::atomic<bool>> flag) : released(std::move(flag)) {}
  ~ReleaseSentinel() { *released = true; }
  std::shared_ptr<std::atomic<bool>> released;
};

TEST(X11CaptureLifetime, TheLastOwnerMayLetGoInsideAFrameCallback) {
  testing::XvfbDisplay xvfb{{320, 240, 24}};
  ASSERT_TRUE(xvfb.started()) << xvfb.failure();

  for (bool showsCursor : {false, true}) {
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<CaptureStream> stream;
    bool dropped = false;
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The frame handler captures a copy of this pointer. Once the test drops its own copy below,
    // the flag can turn true only when the handlers are destroyed.
    auto sentinel = std::make_shared<ReleaseSentinel>(released);

    CaptureStreamConfig config;
    config.sourceRect = {0, 0, 320, 240};
    config.width = 320;
    config.height = 240;
    config.showsCursor = showsCursor;
    X11ScreenCaptureService service(xvfb.name());
    auto started = service.startStream(config, {[&, sentinel](const webrtc::VideoFrame&) {
                                                  std::unique_lock lock(mutex);
                                                  // The first frame may arrive before the test has
                                                  // stored the stream, so the callback waits for it.
                                                  // The time limit keeps the capture thread from
                                                  // hanging if the stream is never stored.
                                                  changed.wait_for(lock, 5s, [&] { return stream != nullptr || dropped; });
                                                  // Taken out under the lock but destroyed after
                                                  // unlocking, so the stream's destructor does not run
                                                  // with the mutex held.
                                                  auto last = std::move(stream);
                                                  // If another frame came, it would find stream empty
                                                  // but dropped set, and would pass the wait at once.
                                                  dropped = true;
                                                  lock.unlock();
                                                  last.reset();  // the last owner, on the capture thread
                                                  changed.notify_all();
                                                },
                                                nullptr, nullptr});
    sentinel.reset();
    ASSERT_TRUE(started.ok()) << started.error().description;
    {
      std::lock_guard lock(mutex);
      stream = std::move(started.value());
    }
    changed.notify_all();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return dropped; })) << "no frame reached the callback";
    lock.unlock();
    // Polled, because dropped is set before the stream is destroyed, and the thread still has to
    // return from the callback and release its state.
    EXPECT_TRUE(quorvex::testing::eventually([&] { return released->load(); }))
        << "the capture thread never finished after its owner let go";
  }
}

}  // namespace
}  // namespace quorvex::host
