#pragma once

#include <filesystem>

namespace quorvex::host {

// The exclusive flock on "daemon.lock" that keeps one agent per user. Once taken it is
// held until the process ends; the kernel releases it even after a crash.
class DaemonLock {
 public:
  DaemonLock(std::filesystem::path configDir, bool isHeadlessSelfTest);
  DaemonLock(const DaemonLock&) = delete;
  DaemonLock& operator=(const DaemonLock&) = delete;

  // True when this process holds the lock, or runs without one because the file cannot
  // be opened; false when another process holds it.
  bool acquireSingleDaemonLock();

  int daemonLockFd() const { return daemonLockFd_; }

 private:
  std::filesystem::path configDir_;
  bool isHeadlessSelfTest_;
  int daemonLockFd_ = -1;
};

}  // namespace quorvex::host
