#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quorvex::host {

inline constexpr std::string_view kStatusTextStandbyOff = "⏸ 호스트 대기 꺼짐";
inline constexpr std::string_view kStatusTextOnlineReady = "🟢 온라인 · 언제든 접속 가능";

// What a running agent reports about itself, as any process of the user can read it.
struct LiveRuntimeStatus {
  bool running = false;
  std::optional<std::int32_t> pid;
  std::string statusText{kStatusTextStandbyOff};
  bool isRemoteActive = false;

  friend bool operator==(const LiveRuntimeStatus&, const LiveRuntimeStatus&) = default;
};

// "runtime-status.json": written by the agent on every status change, read by one-shot
// commands, removed when the agent quits or is found dead. Readers never trust the file
// alone; the pid it names must be a live QuorvexHost.
class RuntimeStatusFile {
 public:
  RuntimeStatusFile(std::filesystem::path configDir, bool isHeadlessSelfTest);

  const std::filesystem::path& filePath() const { return file_; }

  void writeRuntimeStatus(bool running, const std::string& statusText, bool isRemoteActive) const;
  LiveRuntimeStatus readLiveRuntimeStatus() const;

  // SIGTERM to a live agent other than `ownPid`, waiting up to 750 ms for it to end.
  // True when one was signalled. The status file is removed either way.
  bool stopLiveDaemonSafely(pid_t ownPid) const;

 private:
  void removeFile() const;

  std::filesystem::path configDir_;
  std::filesystem::path file_;
  bool isHeadlessSelfTest_;
};

}  // namespace quorvex::host
