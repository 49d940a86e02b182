#include "common/webrtc/impl/frame_pacer.hpp"

#include <algorithm>
#include <optional>

#include "common/webrtc/impl/frame_changes.hpp"

namespace quorvex::webrtc::impl {

FramePacer::FramePacer(Hooks hooks, int maxFramerate)
    : hooks_(std::move(hooks)), maxFramerate_(std::max(maxFramerate, 1)) {
  thread_ = std::thread([this] { run(); });
}

FramePacer::~FramePacer() { stop(); }

void FramePacer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    last_.reset();  // the picture's buffer goes back to the capture
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

FramePacer::Clock::duration FramePacer::slot() const {
  const auto interval = std::chrono::nanoseconds(1'000'000'000LL / maxFramerate_);
  // A little slack, so a source at exactly the cap is not halved by jitter.
  return interval - interval / 8;
}

void FramePacer::pushLastLocked(Clock::time_point now) {
  lastPushedAt_ = now;
  if (lastWaiting_) {
    lastWaiting_ = false;
    // Pushed under the lock, so frames reach the encoder in the order they were taken.
    hooks_.push(*last_);
    return;
  }
  // The same picture again: nothing changed since it went out.
  VideoFrame again = *last_;
  again.changed.emplace();
  hooks_.push(again);
}

void FramePacer::offer(const VideoFrame& frame) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (last_ && lastWaiting_) {
    // The waiting frame never went out: its changes go with the one that replaces it.
    FrameChanges changed = accumulateChanges(last_->changed, frame.changed);
    last_ = frame;
    last_->changed = std::move(changed);
  } else {
    last_ = frame;
  }
  lastWaiting_ = true;
  const auto now = Clock::now();
  if (!lastPushedAt_ || now - *lastPushedAt_ >= slot()) pushLastLocked(now);
  wake_.notify_all();
}

void FramePacer::setMaxFramerate(int fps) {
  {
    std::lock_guard lock(mutex_);
    maxFramerate_ = std::max(fps, 1);
  }
  wake_.notify_all();
}

int FramePacer::maxFramerate() const {
  std::lock_guard lock(mutex_);
  return maxFramerate_;
}

void FramePacer::repeatForKeyFrame() {
  {
    std::lock_guard lock(mutex_);
    repeatRequested_ = true;
  }
  wake_.notify_all();
}

void FramePacer::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!last_) {
      wake_.wait(lock, [this] { return stopping_ || last_.has_value(); });
      continue;
    }
    const auto now = Clock::now();
    const auto pushedAt = lastPushedAt_.value_or(now);
    std::optional<Clock::time_point> keyFrameDue;
    if (repeatRequested_) {
      // Loss often comes in bursts, and so do the receiver's requests: one key frame serves them all.
      keyFrameDue = std::max(hooks_.lastKeyFrameAt(), lastKeyFrameForcedAt_.value_or(Clock::time_point{})) +
                    kMinKeyFrameGap;
      if (now >= *keyFrameDue) {
        repeatRequested_ = false;
        pushKeyFrameLocked(lock);
        continue;
      }
    }
    if (lastWaiting_ && now - pushedAt >= slot()) {
      pushLastLocked(now);
      continue;
    }
    if (now - pushedAt >= kIdleRefreshInterval) {
      if (now - hooks_.lastKeyFrameAt() >= kIdleKeyFrameInterval) {
        repeatRequested_ = false;  // this refresh is the key frame
        pushKeyFrameLocked(lock);
      } else {
        pushLastLocked(now);
      }
      continue;
    }
    auto due = lastWaiting_ ? pushedAt + slot() : pushedAt + kIdleRefreshInterval;
    if (keyFrameDue) due = std::min(due, *keyFrameDue);
    wake_.wait_until(lock, due);
  }
}

void FramePacer::pushKeyFrameLocked(std::unique_lock<std::mutex>& lock) {
  lastKeyFrameForcedAt_ = Clock::now();
  lock.unlock();
  hooks_.forceKeyFrame();
  lock.lock();
  if (!stopping_ && last_) pushLastLocked(Clock::now());
}

}  // namespace quorvex::webrtc::impl
