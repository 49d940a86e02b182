#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::relay {

// Runs the requests that hash a password (scrypt: tens of megabytes and a good part of a
// second each) on threads of their own: at most `threads` hashes at once, at most
// `queueLimit` waiting. A flood of sign-ins waits here, never in front of the store workers
// or the network threads; beyond the queue it is turned away at once.
class PasswordWorkPool {
 public:
  PasswordWorkPool(int threads, std::size_t queueLimit);
  ~PasswordWorkPool();
  PasswordWorkPool(const PasswordWorkPool&) = delete;
  PasswordWorkPool& operator=(const PasswordWorkPool&) = delete;

  // False when the queue is full or the pool has stopped; the job is then dropped.
  bool trySubmit(std::function<void()> job);
  // Runs what is queued, then ends the threads.
  void stop();

 private:
  void work();

  const std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorvex::relay
