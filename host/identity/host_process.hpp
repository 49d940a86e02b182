#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace quorvex::host {

// The full path of a process's executable, or nothing when it cannot be read.
std::optional<std::string> executablePathOf(pid_t pid);

// True when the pid names a live process whose executable is a QuorvexHost. Rejects a
// pid reused by an unrelated program, so nobody else is ever signalled.
bool isQuorvexHostProcess(pid_t pid);

// True while the process exists and we may signal it.
bool isProcessAlive(pid_t pid);

}  // namespace quorvex::host
