/*
 * Answers hardware queries from the first lines of two text files, read afresh on each call, where
 * only the machine id decides whether the query counts as answered.
 */
#include "linux_hardware_identity.hpp"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace quorvex {
namespace {

// The first line without surrounding blanks; nothing when the file cannot be read.
std::optional<std::string> firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (in.bad()) return std::nullopt;
  const auto begin = line.find_first_not_of(" \t\r\n");
  // A blank first line is empty text, not a failure, so query() still reports an answer with an
  // empty id.
  if (begin == std::string::npos) return std::string();
  const auto end = line.find_last_not_of(" \t\r\n");
  // For "  ab1 " begin is 2 and end is 4, so three characters from index 2 remain.
  return line.substr(begin, end - begin + 1);
}

}  // namespace

LinuxHardwareIdentity::LinuxHardwareIdentity(std::filesystem::path machineIdFile, std::filesystem::path serialFile)
    : machineIdFile_(std::move(machineIdFile)), serialFile_(std::move(serialFile)) {}

HardwareQuery LinuxHardwareIdentity::query() const {
  HardwareQuery answer;
  const auto machineId = firstLine(machineIdFile_);
  if (!machineId) return answer;
  answer.answered = true;
  answer.platformUuid = *machineId;
  answer.serialNumber = firstLine(serialFile_).value_or("");
  return answer;
}

uid_t LinuxHardwareIdentity::realUserId() const { return ::getuid(); }

}  // namespace quorvex
