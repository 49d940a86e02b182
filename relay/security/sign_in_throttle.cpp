/*
 * Decides whether a sign-in attempt may go ahead and how long a refused one must wait. The caller
 * asks admit first, checks the password only on a zero wait, then reports failed or succeeded,
 * which is what moves the backoff tables. One mutex guards those tables, and admit also clears out
 * idle entries as it passes.
 */
#include "relay/security/sign_in_throttle.hpp"

#include <algorithm>

namespace quorvex::relay {

SignInThrottle::SignInThrottle(ThrottleRule perAddress, SignInBackoffRule backoff, SignInBackoffRule perAccount)
    : perAddress_(perAddress), backoff_(backoff), perAccount_(perAccount) {}

std::string SignInThrottle::pairKey(const std::string& address, const std::string& email) {
  return address + '\n' + email;
}

// Reads knownAddresses_ without locking, so the caller must hold mutex_.
bool SignInThrottle::isKnownAddress(const std::string& address, const std::string& email) const {
  const auto known = knownAddresses_.find(email);
  return known != knownAddresses_.end() &&
         std::find(known->second.begin(), known->second.end(), address) != known->second.end();
}

std::chrono::seconds SignInThrottle::waitLeft(const PairState& state, Clock::time_point now) {
  if (state.notBefore <= now) return std::chrono::seconds(0);
  // Rounds up, so a client that waits the told time does not come back early: 1.2 s left is
  // reported as 2 s.
  return std::max(std::chrono::ceil<std::chrono::seconds>(state.notBefore - now), std::chrono::seconds(1));
}

std::chrono::seconds SignInThrottle::admit(const std::string& address, const std::string& email) {
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    sweep(now);
    if (auto found = pairs_.find(pairKey(address, email)); found != pairs_.end()) {
      if (const auto wait = waitLeft(found->second, now); wait.count() > 0) return wait;
    }
    if (!isKnownAddress(address, email)) {
      if (auto found = strangersByAccount_.find(email); found != strangersByAccount_.end()) {
        if (const auto wait = waitLeft(found->second, now); wait.count() > 0) return wait;
      }
    }
  }
  // The window's length is the honest wait when the address has used up its attempts.
  if (!perAddress_.allow(address)) return std::chrono::duration_cast<std::chrono::seconds>(perAddress_.window());
  return std::chrono::seconds(0);
}

void SignInThrottle::countFailure(PairState& state, const SignInBackoffRule& rule, Clock::time_point now) {
  // The cap keeps the counter from overflowing under endless failures.
  state.failures = std::min(state.failures + 1, 1 << 20);
  state.lastSeen = now;
  const int beyondFree = state.failures - rule.freeFailures;
  if (beyondFree <= 0) return;
  // firstWait, 2x, 4x, ... capped: a guesser gets a few hundred tries a day.
  auto wait = rule.firstWait;
  // With 3 free failures and a first wait of 30 s, the sixth failure is 3 beyond, so the wait
  // doubles twice to 120 s. Stopping at longestWait also keeps the doubling from overflowing.
  for (int i = 1; i < beyondFree && wait < rule.longestWait; ++i) wait *= 2;
  state.notBefore = now + std::min(wait, rule.longestWait);
}

void SignInThrottle::failed(const std::string& address, const std::string& email) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  countFailure(pairs_[pairKey(address, email)], backoff_, now);
  // Failures from a known address stay out of the shared account count, so the owner's own typing
  // errors do not slow strangers' budget or the reverse.
  if (!isKnownAddress(address, email)) countFailure(strangersByAccount_[email], perAccount_, now);
}

void SignInThrottle::succeeded(const std::string& address, const std::string& email) {
  std::lock_guard lock(mutex_);
  // Only this pair is cleared. The account's count of strangers' failures stays, so a sign-in by
  // the owner does not give guessers elsewhere a fresh budget.
  pairs_.erase(pairKey(address, email));
  auto& known = knownAddresses_[email];
  // A repeated sign-in does not move the address, so a 17th address pushes out the one added
  // first.
  if (std::find(known.begin(), known.end(), address) != known.end()) return;
  known.push_back(address);
  if (known.size() > kKnownAddressesPerAccount) known.pop_front();
}

// The caller must hold mutex_. The early return limits the full scan to once per the shorter of
// the two longest waits.
void SignInThrottle::sweep(Clock::time_point now) {
  // A state left alone for the longest wait starts over; dropping it keeps the tables bounded.
  if (now - lastSweep_ < std::min(backoff_.longestWait, perAccount_.longestWait)) return;
  const auto idle = [now](const PairState& state, const SignInBackoffRule& rule) {
    // lastSeen moves only on a failure, so refused attempts in between do not keep a state alive.
    return state.notBefore <= now && now - state.lastSeen > rule.longestWait;
  };
  std::erase_if(pairs_, [&](const auto& entry) { return idle(entry.second, backoff_); });
  std::erase_if(strangersByAccount_, [&](const auto& entry) { return idle(entry.second, perAccount_); });
  lastSweep_ = now;
}

}  // namespace quorvex::relay
