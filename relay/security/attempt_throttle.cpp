#include "relay/security/attempt_throttle.hpp"

namespace quorvex::relay {

bool AttemptThrottle::allow(const std::string& key) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  // Forget idle keys now and then so the table cannot grow without bound.
  if (now - lastSweep_ > rule_.window) {
    for (auto it = attempts_.begin(); it != attempts_.end();) {
      if (it->second.empty() || now - it->second.back() > rule_.window) {
        it = attempts_.erase(it);
      } else {
        ++it;
      }
    }
    lastSweep_ = now;
  }
  auto& times = attempts_[key];
  while (!times.empty() && now - times.front() > rule_.window) times.pop_front();
  if (static_cast<int>(times.size()) >= rule_.attempts) return false;
  times.push_back(now);
  return true;
}

}  // namespace quorvex::relay
