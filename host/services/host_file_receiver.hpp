#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/bytes.hpp"
#include "common/protocol/result.hpp"
#include "host/services/saved_file_revealer.hpp"

namespace quorvex::host {

// What file_end reports for one transfer.
struct FileTransferResult {
  std::string fileName;
  std::optional<std::string> savedPath;
  std::optional<std::string> error;

  friend bool operator==(const FileTransferResult&, const FileTransferResult&) = default;
};

// Receives the files a viewer sends into the download folder: each into a private ".part"
// file, moved to a free name once complete, then revealed. Received names can never leave
// the folder: only a cleaned last path component is used.
class HostFileReceiver {
 public:
  static constexpr std::string_view kErrorDomain = "HostFileReceiver";
  static constexpr std::size_t kMaxTransferIdLength = 64;
  static constexpr std::uint64_t kMaxFileBytes = 4'294'967'296;  // 4 GiB
  static constexpr std::size_t kMaxTransfersInFlight = 4;
  static constexpr std::size_t kMaxChunkBase64Bytes = 262'144;
  static constexpr std::size_t kMaxFileNameCharacters = 180;
  // Keeps "<name>.XXXXXXXX.part", "<name> (999)" and "XXXXXX_<name>" within the 255-byte
  // file name limit of Linux file systems.
  static constexpr std::size_t kMaxFileNameBytes = 241;
  static constexpr std::string_view kFallbackFileName = "DroppedFile";
  // A file in flight is "<name>.<8 upper-case hex digits>.part" until it is complete.
  static constexpr std::size_t kPartialTagLength = 8;
  static constexpr std::string_view kPartialSuffix = ".part";

  static constexpr int kInvalidTransferIdCode = 400;
  static constexpr int kFileSizeRefusedCode = 413;
  static constexpr int kTooManyTransfersCode = 429;
  static constexpr std::string_view kInvalidTransferIdText = "잘못된 전송 식별자입니다.";
  static constexpr std::string_view kFileSizeRefusedText = "허용되지 않는 파일 크기입니다 (최대 4GB)";
  static constexpr std::string_view kTooManyTransfersText = "동시 파일 전송 한도(4개)를 초과했습니다.";
  static constexpr std::string_view kUnknownTransferText = "전송 세션을 찾을 수 없습니다.";
  static constexpr std::string_view kSizeMismatchText = "전송된 파일 크기가 선언된 크기와 일치하지 않습니다.";

  // saveDir: the download folder with its "Quorvex" sub-folder; created on the first file.
  HostFileReceiver(std::filesystem::path saveDir, std::unique_ptr<SavedFileRevealer> revealer);
  ~HostFileReceiver();
  HostFileReceiver(const HostFileReceiver&) = delete;
  HostFileReceiver& operator=(const HostFileReceiver&) = delete;

  Result<Done> startTransfer(const std::string& id, const std::string& rawFileName, std::uint64_t totalBytes);
  // Problems (unknown id, too many bytes, a failed write) drop the transfer silently.
  void appendChunk(const std::string& id, const Bytes& chunk);
  FileTransferResult finishTransfer(const std::string& id);
  void cancelTransfer(const std::string& id);
  // Deletes every partial file; the session calls it when it closes.
  void cancelAll();

  const std::filesystem::path& saveDir() const { return saveDir_; }

  static bool isValidTransferId(std::string_view id);
  static bool isPartialFileName(std::string_view name);
  // Deletes the partial files a host that died mid-transfer left in `saveDir`; the agent calls
  // it at start, before any session of its own can have one. Returns how many went.
  static std::size_t removeStalePartialFiles(const std::filesystem::path& saveDir);
  static std::string sanitizeFileName(std::string_view rawFileName);
  // folder/name, or "name (i).ext" for the first i in 1..999 that is free, else a random prefix.
  static std::filesystem::path uniqueDestination(const std::filesystem::path& folder, const std::string& name);

 private:
  struct ActiveTransfer;

  void discard(const std::shared_ptr<ActiveTransfer>& transfer);

  const std::filesystem::path saveDir_;
  const std::unique_ptr<SavedFileRevealer> revealer_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<ActiveTransfer>> transfers_;
};

}  // namespace quorvex::host
