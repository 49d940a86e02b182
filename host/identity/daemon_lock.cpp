#include "daemon_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/protocol/atomic_file.hpp"

namespace quorvex::host {

DaemonLock::DaemonLock(std::filesystem::path configDir, bool isHeadlessSelfTest)
    : configDir_(std::move(configDir)), isHeadlessSelfTest_(isHeadlessSelfTest) {}

bool DaemonLock::acquireSingleDaemonLock() {
  if (isHeadlessSelfTest_ || daemonLockFd_ >= 0) return true;
  ensurePrivateDirectory(configDir_);
  const std::filesystem::path file = configDir_ / "daemon.lock";
  // O_CLOEXEC: a program we start must not inherit the lock and keep it after we end.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  daemonLockFd_ = fd;
  return true;
}

}  // namespace quorvex::host
