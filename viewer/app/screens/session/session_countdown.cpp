#include "viewer/app/screens/session/session_countdown.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvex::viewer {

bool SessionCountdown::tick(std::int64_t nowMs, bool unlocked) {
  if (expiresAtMs_) {
    remainingSec_ = std::max<std::int64_t>(0, std::llround(double(*expiresAtMs_ - nowMs) / 1000.0));
  } else if (unlocked && remainingSec_ > 0) {
    --remainingSec_;
  }
  return remainingSec_ < 1;
}

std::string SessionCountdown::formatRemaining(std::int64_t seconds) {
  // A negative count never reaches the screen (the session ends at zero); show it as zero.
  seconds = std::max<std::int64_t>(0, seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace quorvex::viewer
