#pragma once

#include <chrono>

namespace quorvex::host {

// The session's clocks in one place, so tests can shorten them.
struct SessionTimings {
  std::chrono::milliseconds disconnectedWatchdog{6'000};
  // A connection that found no path in this time never will; the session ends instead of
  // keeping the host busy for its whole ticket.
  std::chrono::milliseconds iceConnectTimeout{30'000};
  std::chrono::milliseconds permissionCheckInterval{1'500};
  // An unlocked viewer pings every 2 s; one silent this long is gone (killed, or its network
  // dropped without ICE noticing yet), and the session ends.
  std::chrono::milliseconds viewerSilenceLimit{6'000};
  // The ticket's length is multiplied by this (1 outside tests).
  double expiryScale = 1.0;
};

}  // namespace quorvex::host
