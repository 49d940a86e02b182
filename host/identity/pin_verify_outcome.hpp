#pragma once

#include <cstdint>
#include <optional>

namespace quorvex::host {

// The answer to one PIN proof.
struct PinVerifyOutcome {
  enum class Kind {
    lockedOut,  // a lockout runs; nothing was checked or recorded
    failed,     // one failure was recorded
    unlocked,
  };

  Kind kind = Kind::failed;
  std::int64_t remainingSeconds = 0;   // lockedOut
  std::int64_t attemptsRemaining = 0;  // failed
  std::int64_t lockoutSeconds = 0;     // failed: non-zero when this failure started a lockout

  static PinVerifyOutcome lockedOut(std::int64_t remaining) { return {Kind::lockedOut, remaining, 0, 0}; }
  static PinVerifyOutcome failed(std::int64_t attempts, std::int64_t lockout) { return {Kind::failed, 0, attempts, lockout}; }
  static PinVerifyOutcome unlocked() { return {Kind::unlocked, 0, 0, 0}; }

  friend bool operator==(const PinVerifyOutcome&, const PinVerifyOutcome&) = default;
};

// Lockout that the n-th consecutive failure starts: 60 s at the fifth, 900 s at the tenth
// to fourteenth, 3600 s from the fifteenth on; none otherwise.
std::optional<std::int64_t> pinLockoutForFailureCount(std::int64_t failureCount);

// What the n-th failure answers: (5 - n mod 5, 0) without a lockout, (0, seconds) with one.
PinVerifyOutcome pinFailureOutcome(std::int64_t failureCount);

}  // namespace quorvex::host
