#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "relay/relay_settings.hpp"

namespace quorvex::relay {

// Sliding-window limit per key (client address, e-mail, account). Thread-safe.
class AttemptThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AttemptThrottle(ThrottleRule rule) : rule_(rule) {}

  // Records the attempt and answers whether it is within the limit.
  bool allow(const std::string& key);
  std::chrono::seconds window() const { return rule_.window; }

 private:
  ThrottleRule rule_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> attempts_;
  Clock::time_point lastSweep_ = Clock::now();
};

}  // namespace quorvex::relay
