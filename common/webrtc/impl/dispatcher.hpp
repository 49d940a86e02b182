#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "common/webrtc/webrtc_types.hpp"

namespace quorvex::webrtc::impl {

// The one way GStreamer threads hand work to the owner's event loop. Shared by a peer
// connection and everything it creates; stopped when the connection closes.
class Dispatcher {
 public:
  explicit Dispatcher(Post post) : post_(std::move(post)) {}

  // Any thread. A task handed over after stop() is dropped; tasks still re-check their owner
  // on the loop, since one can slip past a concurrent stop().
  void dispatch(std::function<void()> task) {
    if (stopped_.load(std::memory_order_acquire) || !post_) return;
    post_(std::move(task));
  }

  void stop() { stopped_.store(true, std::memory_order_release); }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  const Post post_;
  std::atomic<bool> stopped_{false};
};

}  // namespace quorvex::webrtc::impl
