/*
 * Publishes the running agent's status in a JSON file and lets other processes read it or stop the
 * agent. Absence of the file means not running. A reader checks the pid in the file against the
 * live process before reporting anything, and deletes the file when that check fails. Stopping
 * builds on the same read, then signals the process and waits a limited time.
 */
#include "runtime_status_file.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/protocol/atomic_file.hpp"
#include "common/protocol/unix_time.hpp"
#include "host/identity/host_process.hpp"

namespace quorvex::host {
namespace {

constexpr int kStopPollCount = 15;
constexpr auto kStopPollInterval = std::chrono::milliseconds(50);


}  // namespace

RuntimeStatusFile::RuntimeStatusFile(std::filesystem::path configDir, bool isHeadlessSelfTest)
    : configDir_(std::move(configDir)), file_(configDir_ / "runtime-status.json"), isHeadlessSelfTest_(isHeadlessSelfTest) {}

void RuntimeStatusFile::writeRuntimeStatus(bool running, const std::string& statusText, bool isRemoteActive) const {
  // A self-test run leaves the file alone altogether, neither writing nor removing it.
  if (isHeadlessSelfTest_) return;
  ensurePrivateDirectory(configDir_);
  if (!running) {
    removeFile();
    return;
  }
  nlohmann::ordered_json object = {{"pid", static_cast<std::int64_t>(::getpid())},
                                   {"running", true},
                                   {"statusText", statusText},
                                   {"isRemoteActive", isRemoteActive},
                                   {"updatedAt", unixSecondsNow()}};
  // Replaces invalid UTF-8 rather than failing: the status line is for display only.
  writeFileAtomically(file_, bytesOf(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), 0600);
}

LiveRuntimeStatus RuntimeStatusFile::readLiveRuntimeStatus() const {
  const LiveRuntimeStatus notRunning;
  const auto content = readWholeFile(file_);
  if (!content) return notRunning;
  const auto object = nlohmann::json::parse(content->begin(), content->end(), nullptr, false);
  if (!object.is_object()) return notRunning;
  const auto pidValue = object.find("pid");
  if (pidValue == object.end() || !pidValue->is_number()) return notRunning;

  // A pid outside 32 bits names no process; treat it like a dead one.
  const double rawPid = pidValue->get<double>();
  // The range is tested on the double, because casting an out-of-range double to an integer is
  // undefined. A pid such as 4294967297 becomes 0, which isProcessAlive() refuses.
  const bool fits = rawPid >= std::numeric_limits<std::int32_t>::min() && rawPid <= std::numeric_limits<std::int32_t>::max();
  const auto pid = fits ? static_cast<std::int32_t>(rawPid) : 0;
  if (!isQuorvexHostProcess(pid)) {
    removeFile();
    return notRunning;
  }

  LiveRuntimeStatus status;
  status.running = true;
  status.pid = pid;
  const auto text = object.find("statusText");
  // A missing or mistyped text does not spoil the result; the pid has already shown that the agent
  // runs.
  status.statusText = text != object.end() && text->is_string() ? text->get<std::string>() : std::string(kStatusTextOnlineReady);
  const auto remote = object.find("isRemoteActive");
  status.isRemoteActive = remote != object.end() && remote->is_boolean() && remote->get<bool>();
  return status;
}

bool RuntimeStatusFile::stopLiveDaemonSafely(pid_t ownPid) const {
  const LiveRuntimeStatus status = readLiveRuntimeStatus();
  // The process is checked again right before the signal, as it may have ended since the read. The
  // own pid is excluded so that a caller does not terminate itself.
  if (!status.running || !status.pid || *status.pid == ownPid || !isQuorvexHostProcess(*status.pid)) {
    removeFile();
    return false;
  }
  ::kill(*status.pid, SIGTERM);
  // Ends early once the process is gone. The result is true even if it outlives the wait: it
  // reports the signal, not the exit.
  for (int poll = 0; poll < kStopPollCount && isProcessAlive(*status.pid); ++poll) {
    std::this_thread::sleep_for(kStopPollInterval);
  }
  removeFile();
  return true;
}

void RuntimeStatusFile::removeFile() const {
  // The error_code overload does not throw, so a file that is already gone is no problem.
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace quorvex::host
