#include "relay/security/password_work_pool.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace quorvex::relay {
namespace {

// Hashing is batch work; the network threads answering cheap requests go first when the
// cores are busy. Raising one's own nice value needs no privilege.
constexpr int kHashingNiceIncrement = 5;

void lowerThisThreadsPriority() {
  const auto threadId = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, threadId);
  if (errno == 0) ::setpriority(PRIO_PROCESS, threadId, std::min(19, current + kHashingNiceIncrement));
}

}  // namespace

PasswordWorkPool::PasswordWorkPool(int threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
}

PasswordWorkPool::~PasswordWorkPool() { stop(); }

bool PasswordWorkPool::trySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void PasswordWorkPool::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void PasswordWorkPool::work() {
  lowerThisThreadsPriority();
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace quorvex::relay
