#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "relay/relay_settings.hpp"
#include "relay/security/attempt_throttle.hpp"

namespace quorvex::relay {

// Slows password guessing without locking the owner out. Two rules:
// - per client address, every attempt counts against a sliding window;
// - per (address, account) pair, after a few wrong passwords each attempt waits twice as
//   long as the one before. A right password clears the pair.
// Nothing is counted per account alone: guesses from elsewhere never delay the owner.
// Thread-safe.
class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  SignInThrottle(ThrottleRule perAddress, SignInBackoffRule backoff);

  // Zero when the attempt may go ahead (it is then counted), else how long to wait.
  std::chrono::seconds admit(const std::string& address, const std::string& email);
  void failed(const std::string& address, const std::string& email);
  void succeeded(const std::string& address, const std::string& email);

 private:
  struct PairState {
    int failures = 0;
    Clock::time_point notBefore{};
    Clock::time_point lastSeen{};
  };
  static std::string pairKey(const std::string& address, const std::string& email);
  void sweep(Clock::time_point now);

  AttemptThrottle perAddress_;
  const SignInBackoffRule backoff_;
  std::mutex mutex_;
  std::unordered_map<std::string, PairState> pairs_;
  Clock::time_point lastSweep_ = Clock::now();
};

}  // namespace quorvex::relay
