/*
 * Writes files by replacing them whole and reads them back into memory. A write goes to a
 * temporary file, then to disk, then over the target by rename, and the directory is synced last.
 * Results come back as a bool or an optional; ensurePrivateDirectory reports nothing.
 */
#include "atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvex {
namespace {

bool writeAll(int fd, const Bytes& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    // write() may take only part of the data, so the loop continues from what was accepted; an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A rename survives a crash only once the directory is on disk too. This is best effort: the new
// file is already in place.
void syncDirectory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, const Bytes& content, mode_t mode) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  // "settings" becomes ".settings." plus six random characters. It sits in the target's directory
  // because rename() cannot cross file systems.
  std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600 and owned by us alone
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released whether or not the earlier steps
  // worked.
  if (::close(fd) != 0 || !ok || ::rename(pattern.c_str(), path.c_str()) != 0) {
    ::unlink(pattern.c_str());
    return false;
  }
  syncDirectory(directory);
  return true;
}

std::optional<Bytes> readWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Directories and devices are not files we wrote; treat them as unreadable.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Bytes content;
  std::uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.insert(content.end(), buffer, buffer + n);
  }
  ::close(fd);
  return content;
}

void ensurePrivateDirectory(const std::filesystem::path& directory, mode_t mode) {
  std::error_code ignored;
  // The error_code overload keeps a failure from throwing.
  std::filesystem::create_directories(directory, ignored);
  ::chmod(directory.c_str(), mode);
}

}  // namespace quorvex
