#include "relay/security/sign_in_throttle.hpp"

#include <algorithm>

namespace quorvex::relay {

SignInThrottle::SignInThrottle(ThrottleRule perAddress, SignInBackoffRule backoff)
    : perAddress_(perAddress), backoff_(backoff) {}

std::string SignInThrottle::pairKey(const std::string& address, const std::string& email) {
  return address + '\n' + email;
}

std::chrono::seconds SignInThrottle::admit(const std::string& address, const std::string& email) {
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    sweep(now);
    auto found = pairs_.find(pairKey(address, email));
    if (found != pairs_.end() && found->second.notBefore > now) {
      const auto wait = std::chrono::ceil<std::chrono::seconds>(found->second.notBefore - now);
      return std::max(wait, std::chrono::seconds(1));
    }
  }
  // The window's length is the honest wait when the address has used up its attempts.
  if (!perAddress_.allow(address)) return std::chrono::duration_cast<std::chrono::seconds>(perAddress_.window());
  return std::chrono::seconds(0);
}

void SignInThrottle::failed(const std::string& address, const std::string& email) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  PairState& pair = pairs_[pairKey(address, email)];
  pair.failures = std::min(pair.failures + 1, 64);
  pair.lastSeen = now;
  const int beyondFree = pair.failures - backoff_.freeFailures;
  if (beyondFree <= 0) return;
  // firstWait, 2x, 4x, ... capped: a guesser gets a few hundred tries a day per address.
  auto wait = backoff_.firstWait;
  for (int i = 1; i < beyondFree && wait < backoff_.longestWait; ++i) wait *= 2;
  pair.notBefore = now + std::min(wait, backoff_.longestWait);
}

void SignInThrottle::succeeded(const std::string& address, const std::string& email) {
  std::lock_guard lock(mutex_);
  pairs_.erase(pairKey(address, email));
}

void SignInThrottle::sweep(Clock::time_point now) {
  // A pair left alone for the longest wait starts over; dropping it keeps the table bounded.
  if (now - lastSweep_ < backoff_.longestWait) return;
  std::erase_if(pairs_, [&](const auto& entry) {
    return entry.second.notBefore <= now && now - entry.second.lastSeen > backoff_.longestWait;
  });
  lastSweep_ = now;
}

}  // namespace quorvex::relay
