#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "relay/relay_settings.hpp"
#include "relay/security/attempt_throttle.hpp"

namespace quorvex::relay {

// Slows password guessing without locking the owner out. Three rules:
// - per client address, every attempt counts against a sliding window;
// - per (address, account) pair, after a few wrong passwords each attempt waits twice as
//   long as the one before. A right password clears the pair;
// - per account, wrong passwords from addresses the account never signed in from add up;
//   past a budget, every such address waits, the wait doubling as before. Many addresses
//   guessing one account share one budget, while addresses where the owner signed in keep
//   theirs: guesses from elsewhere never delay the owner at home.
// Thread-safe.
class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  SignInThrottle(ThrottleRule perAddress, SignInBackoffRule backoff, SignInBackoffRule perAccount);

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
  // Addresses an account signed in from, kept per account up to this many (the newest).
  static constexpr std::size_t kKnownAddressesPerAccount = 16;

  static std::string pairKey(const std::string& address, const std::string& email);
  bool isKnownAddress(const std::string& address, const std::string& email) const;
  static void countFailure(PairState& state, const SignInBackoffRule& rule, Clock::time_point now);
  static std::chrono::seconds waitLeft(const PairState& state, Clock::time_point now);
  void sweep(Clock::time_point now);

  AttemptThrottle perAddress_;
  const SignInBackoffRule backoff_;
  const SignInBackoffRule perAccount_;
  std::mutex mutex_;
  std::unordered_map<std::string, PairState> pairs_;
  std::unordered_map<std::string, PairState> strangersByAccount_;
  std::unordered_map<std::string, std::deque<std::string>> knownAddresses_;
  Clock::time_point lastSweep_ = Clock::now();
};

}  // namespace quorvex::relay
