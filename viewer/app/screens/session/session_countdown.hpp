#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvex::viewer {

// The session's remaining time, counted once a second: from the absolute end when the
// approval gave one, else down from the granted duration while the session is unlocked.
class SessionCountdown {
 public:
  SessionCountdown(std::int64_t remainingSec, std::optional<std::int64_t> expiresAtMs)
      : remainingSec_(remainingSec), expiresAtMs_(expiresAtMs) {}

  // One second passed. True when the time is used up.
  bool tick(std::int64_t nowMs, bool unlocked);

  std::int64_t remainingSec() const { return remainingSec_; }
  const std::optional<std::int64_t>& expiresAtMs() const { return expiresAtMs_; }

  // Minutes and seconds, each at least two digits: 3600 → "60:00", 59 → "00:59".
  static std::string formatRemaining(std::int64_t seconds);

 private:
  std::int64_t remainingSec_;
  std::optional<std::int64_t> expiresAtMs_;
};

}  // namespace quorvex::viewer
