/*
 * Maps a count of consecutive PIN failures to a lockout length and to the outcome reported.
 */
#include "pin_verify_outcome.hpp"

namespace quorvex::host {

std::optional<std::int64_t> pinLockoutForFailureCount(std::int64_t failureCount) {
  if (failureCount >= 15) return 3600;
  if (failureCount >= 10) return 900;
  if (failureCount == 5) return 60;
  return std::nullopt;
}

PinVerifyOutcome pinFailureOutcome(std::int64_t failureCount) {
  if (const auto lockout = pinLockoutForFailureCount(failureCount)) return PinVerifyOutcome::failed(0, *lockout);
  // Seven failures leave 5 - 2 = 3 attempts before the next lockout.
  return PinVerifyOutcome::failed(5 - (failureCount % 5), 0);
}

}  // namespace quorvex::host
