/*
 * Turns a run of start, chunk and end calls into saved files. startTransfer opens a temporary file
 * and enters it in transfers_ under its id, appendChunk writes to it and counts the bytes, and
 * finishTransfer checks the count and gives the file its final name. The mutex guards the map,
 * while disk work runs outside it on a shared_ptr that keeps the transfer alive. Whoever takes a
 * transfer out of the map is the one to finish it or discard its file.
 */
#include "host_file_receiver.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include "common/protocol/secure_random.hpp"
#include "common/protocol/unicode_text.hpp"

namespace quorvex::host {
namespace {

std::string systemErrorText(int error) { return std::system_category().message(error); }

// Upper-case hexadecimal of fresh random bytes: the leading characters of a random UUID's text.
std::string randomHexPrefix(std::size_t characters) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // One byte gives two digits, so an odd count is rounded up and cut back by the resize: 7
  // characters take 4 bytes, which make 8 digits.
  const Bytes random = secureRandomBytes((characters + 1) / 2);
  std::string text;
  for (const auto byte : random) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  text.resize(characters);
  return text;
}

bool isRemovedCharacter(char32_t c) {
  // Control characters include newline, tab and NUL, which would garble a listing or end a C path
  // string early.
  if (QChar::category(c) == QChar::Other_Control) return true;
  // Unicode's directional marks, embeddings, overrides and isolates are invisible but reorder the
  // text around them, so a name could show a different extension from the one it has.
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

// Trailing slashes are skipped first: in "dir/a.txt/" end is 8 and start is 3, so five characters
// from index 4 give "a.txt". A path of slashes alone gives "/", which the caller still has to
// replace.
std::string lastPathComponent(const std::string& path) {
  if (path.empty()) return path;
  const auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const auto start = path.rfind('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Moves past the replacement so that it is not searched again; "...." becomes "__" in two
    // steps.
    at += to.size();
  }
}

// At most maxCharacters user-perceived characters and maxBytes bytes of UTF-8, cut between characters.
std::string leadingCharacters(const std::string& utf8, std::size_t maxCharacters, std::size_t maxBytes) {
  const QString text = QString::fromStdString(utf8);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  std::size_t count = 0;
  while (count < maxCharacters) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    // The byte limit can stop the loop long before the character limit: Hangul syllables take 3
    // bytes each, so with 241 bytes allowed 80 of them (240 bytes) fit and the next would make
    // 243.
    if (static_cast<std::size_t>(text.left(next).toUtf8().size()) > maxBytes) break;
    end = next;
    ++count;
  }
  return text.left(end).toStdString();
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

// Shared between the map and any call working on the file. Dropping the last reference closes the
// descriptor but leaves the file on disk; deleting it is a separate step.
struct HostFileReceiver::ActiveTransfer {
  std::string fileName;
  std::filesystem::path tempPath;
  int descriptor = -1;
  std::uint64_t receivedBytes = 0;
  std::uint64_t totalBytes = 0;

  ~ActiveTransfer() { closeFile(); }

  // 0, or the errno of a failed close.
  int closeFile() {
    if (descriptor < 0) return 0;
    const int result = ::close(descriptor);
    // Cleared even when close fails, since Linux has released the number by then and a second
    // close could hit a file opened elsewhere in the meantime.
    descriptor = -1;
    return result == 0 ? 0 : errno;
  }

  // 0, or the errno of a failed write.
  int write(const Bytes& chunk) const {
    std::size_t written = 0;
    // write may take only part of the data, so the loop goes on from where the last call stopped.
    while (written < chunk.size()) {
      const ssize_t count = ::write(descriptor, chunk.data() + written, chunk.size() - written);
      if (count < 0) {
        // A signal interrupted the call before anything was written; trying again loses nothing.
        if (errno == EINTR) continue;
        return errno;
      }
      written += static_cast<std::size_t>(count);
    }
    return 0;
  }
};

HostFileReceiver::HostFileReceiver(std::filesystem::path saveDir, std::unique_ptr<SavedFileRevealer> revealer)
    : saveDir_(std::move(saveDir)), revealer_(std::move(revealer)) {}

// Transfers still unfinished at this point lose their partial files.
HostFileReceiver::~HostFileReceiver() { cancelAll(); }

bool HostFileReceiver::isValidTransferId(std::string_view id) {
  if (id.empty() || id.size() > kMaxTransferIdLength) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// The order of the steps matters: invisible characters go first so that they cannot split a "..",
// separators and dot pairs are replaced next, and the length is cut last. For example,
// "docs/..\\a:b.txt" becomes "__a_b.txt".
std::string HostFileReceiver::sanitizeFileName(std::string_view rawFileName) {
  // Invalid UTF-8 becomes U+FFFD rather than raw bytes in a file name.
  const QString decoded = QString::fromUtf8(rawFileName.data(), static_cast<qsizetype>(rawFileName.size()));
  QString kept;
  // Works on whole code points, so a character stored as a surrogate pair is judged as one.
  for (const char32_t c : decoded.toUcs4()) {
    if (!isRemovedCharacter(c)) kept += QString::fromUcs4(&c, 1);
  }
  std::string name = lastPathComponent(kept.toStdString());
  // A slash is left only when the whole name was slashes; it then becomes "_".
  replaceAll(name, "/", "_");
  replaceAll(name, "\\", "_");
  replaceAll(name, ":", "_");
  replaceAll(name, "..", "_");
  name = std::string(trimUnicodeWhitespace(name));
  // Without its leading dots the file is not hidden, and a name of "." ends up empty and takes the
  // fallback.
  const auto firstNonDot = name.find_first_not_of('.');
  name.erase(0, firstNonDot == std::string::npos ? name.size() : firstNonDot);
  // Removing dots can uncover new leading whitespace: ". a" is " a" before this second trim.
  name = std::string(trimUnicodeWhitespace(name));
  name = leadingCharacters(name, kMaxFileNameCharacters, kMaxFileNameBytes);
  if (name.empty()) return std::string(kFallbackFileName);
  return name;
}

std::filesystem::path HostFileReceiver::uniqueDestination(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path direct = folder / name;
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  if (!std::filesystem::exists(std::filesystem::symlink_status(direct, ignored))) return direct;
  const auto dot = name.rfind('.');
  // Only the last dot splits the name: "a.tar.gz" becomes "a.tar (1).gz". A name that ends in a
  // dot is treated as having no extension.
  const bool hasExtension = dot != std::string::npos && dot + 1 < name.size() && dot > 0;
  const std::string base = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int i = 1; i <= 999; ++i) {
    const std::filesystem::path candidate = folder / (base + " (" + std::to_string(i) + ")" + extension);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored))) return candidate;
  }
  // This name is not checked for existence; finishTransfer relies on a rename that refuses a taken
  // one.
  return folder / (randomHexPrefix(6) + "_" + name);
}

bool HostFileReceiver::isPartialFileName(std::string_view name) {
  // "<name>.XXXXXXXX.part": a non-empty name, a dot, the upper-case hexadecimal tag.
  const std::size_t tagged = 1 + kPartialTagLength + kPartialSuffix.size();
  // tagged is 1 + 8 + 5 = 14, so the shortest match has 15 characters, such as "a.0123ABCD.part".
  if (name.size() <= tagged || !name.ends_with(kPartialSuffix)) return false;
  const std::string_view tag = name.substr(name.size() - tagged);
  if (tag.front() != '.') return false;
  return std::all_of(tag.begin() + 1, tag.begin() + 1 + kPartialTagLength,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Paths are gathered first and deleted afterwards, because changing a directory while iterating
// over it leaves open which entries are seen. A folder that cannot be opened ends the loop at once
// and gives 0.
std::size_t HostFileReceiver::removeStalePartialFiles(const std::filesystem::path& saveDir) {
  std::error_code error;
  std::vector<std::filesystem::path> stale;
  for (std::filesystem::directory_iterator it(saveDir, error), end; !error && it != end; it.increment(error)) {
    // Only our own regular files; a link of that name is left alone.
    if (it->is_regular_file(error) && !it->is_symlink(error) && isPartialFileName(it->path().filename().string())) {
      stale.push_back(it->path());
    }
  }
  std::size_t removed = 0;
  for (const auto& path : stale) removed += std::filesystem::remove(path, error) ? 1 : 0;
  return removed;
}

// Every check and the file creation come before the map is changed, so a refused restart leaves
// the earlier transfer of that id running.
Result<Done> HostFileReceiver::startTransfer(const std::string& id, const std::string& rawFileName,
                                             std::uint64_t totalBytes) {
  if (!isValidTransferId(id)) {
    return Error{std::string(kErrorDomain), kInvalidTransferIdCode, std::string(kInvalidTransferIdText)};
  }
  // An empty file is a file: it is created, finished and revealed like any other.
  if (totalBytes > kMaxFileBytes) {
    return Error{std::string(kErrorDomain), kFileSizeRefusedCode, std::string(kFileSizeRefusedText)};
  }
  {
    std::lock_guard guard(lock_);
    // An id already in the map does not count against the limit, since its transfer is replaced
    // rather than added to.
    if (transfers_.count(id) == 0 && transfers_.size() >= kMaxTransfersInFlight) {
      return Error{std::string(kErrorDomain), kTooManyTransfersCode, std::string(kTooManyTransfersText)};
    }
  }

  std::error_code created;
  std::filesystem::create_directories(saveDir_, created);
  if (created) return Error{std::string(kErrorDomain), created.value(), created.message()};

  auto transfer = std::make_shared<ActiveTransfer>();
  transfer->fileName = sanitizeFileName(rawFileName);
  transfer->totalBytes = totalBytes;
  transfer->tempPath = saveDir_ / (transfer->fileName + "." + randomHexPrefix(kPartialTagLength) + std::string(kPartialSuffix));
  // Private from the first byte; O_EXCL and O_NOFOLLOW refuse anything already at that name.
  transfer->descriptor = ::open(transfer->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (transfer->descriptor < 0) {
    // Saved at once, because building the strings below could overwrite errno.
    const int error = errno;
    return Error{std::string(kErrorDomain), error, systemErrorText(error)};
  }
  ::fchmod(transfer->descriptor, 0600);

  std::shared_ptr<ActiveTransfer> replaced;
  {
    std::lock_guard guard(lock_);
    auto& slot = transfers_[id];
    replaced = std::move(slot);
    slot = std::move(transfer);
  }
  // Done after the lock is released, so that deleting the old file does not hold up other
  // transfers.
  if (replaced) discard(replaced);
  return Done{};
}

void HostFileReceiver::appendChunk(const std::string& id, const Bytes& chunk) {
  if (chunk.empty() || !isValidTransferId(id)) return;
  std::shared_ptr<ActiveTransfer> transfer;
  bool overflows = false;
  {
    std::lock_guard guard(lock_);
    const auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    transfer = found->second;
    const std::uint64_t limit = std::min(transfer->totalBytes, kMaxFileBytes);
    // Reaching the limit exactly is fine: with 100 bytes declared and 90 received, a chunk of 10
    // is written, while one of 20 drops the transfer.
    overflows = transfer->receivedBytes + chunk.size() > limit;
    if (overflows) transfers_.erase(found);
  }
  if (overflows) {
    discard(transfer);
    return;
  }
  // Runs without the lock, so a slow disk does not block calls for other ids.
  if (transfer->write(chunk) != 0) {
    cancelTransfer(id);
    return;
  }
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(id);
  // A transfer cancelled or restarted during the write keeps no count.
  if (found != transfers_.end() && found->second == transfer) transfer->receivedBytes += chunk.size();
}

// The transfer leaves the map before anything else, so a second end for the same id reports an
// unknown transfer.
FileTransferResult HostFileReceiver::finishTransfer(const std::string& id) {
  if (!isValidTransferId(id)) return {"unknown", std::nullopt, std::string(kInvalidTransferIdText)};
  std::shared_ptr<ActiveTransfer> transfer;
  {
    std::lock_guard guard(lock_);
    const auto found = transfers_.find(id);
    if (found == transfers_.end()) return {"unknown", std::nullopt, std::string(kUnknownTransferText)};
    transfer = std::move(found->second);
    transfers_.erase(found);
  }
  if (transfer->receivedBytes != transfer->totalBytes) {
    discard(transfer);
    return {transfer->fileName, std::nullopt, std::string(kSizeMismatchText)};
  }
  // Closed before the rename because some file systems report a failed write only at close; such a
  // file must not get its final name.
  if (const int error = transfer->closeFile(); error != 0) {
    removeQuietly(transfer->tempPath);
    return {transfer->fileName, std::nullopt, systemErrorText(error)};
  }

  // RENAME_NOREPLACE keeps a file that appeared under the chosen name since the check;
  // then the next free name is tried.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path destination = uniqueDestination(saveDir_, transfer->fileName);
    // Both names lie in saveDir_, so the rename moves no data and the final name appears only with
    // complete content.
    if (::renameat2(AT_FDCWD, transfer->tempPath.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
      if (revealer_) revealer_->reveal(destination);
      return {transfer->fileName, destination.string(), std::nullopt};
    }
    const int error = errno;
    if (error == EEXIST) continue;
    if (error == EINVAL || error == ENOSYS) {
      // A file system without RENAME_NOREPLACE: a hard link also refuses an existing name.
      if (::link(transfer->tempPath.c_str(), destination.c_str()) == 0) {
        // The link gave the same file a second name, so removing the temporary one leaves the
        // saved file intact.
        removeQuietly(transfer->tempPath);
        if (revealer_) revealer_->reveal(destination);
        return {transfer->fileName, destination.string(), std::nullopt};
      }
      if (errno == EEXIST) continue;
    }
    removeQuietly(transfer->tempPath);
    return {transfer->fileName, std::nullopt, systemErrorText(error)};
  }
  // Each attempt lost its chosen name to another file, so the transfer is given up and its data
  // deleted.
  removeQuietly(transfer->tempPath);
  return {transfer->fileName, std::nullopt, systemErrorText(EEXIST)};
}

// Leaves the map alone: callers have already taken the transfer out of it.
void HostFileReceiver::discard(const std::shared_ptr<ActiveTransfer>& transfer) {
  // The handle closes with the last reference, so a write still running elsewhere never
  // sees its descriptor closed (and reused) under it; the unlinked file goes with it.
  removeQuietly(transfer->tempPath);
}

void HostFileReceiver::cancelTransfer(const std::string& id) {
  std::shared_ptr<ActiveTransfer> transfer;
  {
    std::lock_guard guard(lock_);
    const auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    transfer = std::move(found->second);
    transfers_.erase(found);
  }
  discard(transfer);
}

// The swap empties the map in one step under the lock; the files are then deleted without holding
// it.
void HostFileReceiver::cancelAll() {
  std::map<std::string, std::shared_ptr<ActiveTransfer>> all;
  {
    std::lock_guard guard(lock_);
    all.swap(transfers_);
  }
  for (const auto& [id, transfer] : all) discard(transfer);
}

}  // namespace quorvex::host
