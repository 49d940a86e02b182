/*
 * Identifies processes through /proc and signal 0, so that a pid can be checked before it is
 * signalled.
 */
#include "host/identity/host_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <string>

namespace quorvex::host {

std::optional<std::string> executablePathOf(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer));
  // readlink() truncates silently and adds no terminator, so a completely filled buffer is treated
  // as a cut-off path.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(buffer)) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(length));
  // The kernel marks an executable replaced since the start (a rebuild, an update).
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

// Signal 0 only tests, it delivers nothing. Zero and negative pids are excluded because kill()
// would address process groups with them.
bool isProcessAlive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool isQuorvexHostProcess(pid_t pid) {
  if (!isProcessAlive(pid)) return false;
  const auto path = executablePathOf(pid);
  // The leading slash forces a match on the whole file name: /opt/MyQuorvexHost is refused.
  constexpr std::string_view kSuffix = "/QuorvexHost";
  return path && path->size() >= kSuffix.size() &&
         path->compare(path->size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace quorvex::host
