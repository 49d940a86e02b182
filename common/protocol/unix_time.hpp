#pragma once

#include <chrono>
#include <cstdint>

namespace quorvex {

// Whole seconds since the Unix epoch, fraction cut off: the time that signed statements,
// lockouts and grants carry.
inline std::int64_t unixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace quorvex
