#pragma once

#include <chrono>

namespace quorvex::host {

// The session's clocks in one place, so tests can shorten them.
struct SessionTimings {
  std::chrono::milliseconds disconnectedWatchdog{6'000};
  std::chrono::milliseconds permissionCheckInterval{1'500};
  // The ticket's length is multiplied by this (1 outside tests).
  double expiryScale = 1.0;
};

}  // namespace quorvex::host
