/*
 * Reads the machine's identifiers from the first lines of two files, with fixed fallback texts,
 * and the user id from the system.
 */
#include "linux_hardware_identity.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

namespace quorvex::host {
namespace {

// A file that is missing, unreadable or blank on its first line gives the fallback, so callers get
// a non-empty text without having to handle errors.
std::string firstLineOr(const std::filesystem::path& file, const char* fallback) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return fallback;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  return line.empty() ? fallback : line;
}

}  // namespace

LinuxHardwareIdentity::LinuxHardwareIdentity(std::filesystem::path machineIdFile, std::filesystem::path serialFile)
    : machineIdFile_(std::move(machineIdFile)), serialFile_(std::move(serialFile)) {}

std::string LinuxHardwareIdentity::platformUuid() const { return firstLineOr(machineIdFile_, "unknown-uuid"); }

std::string LinuxHardwareIdentity::serialNumber() const { return firstLineOr(serialFile_, "unknown-serial"); }

uid_t LinuxHardwareIdentity::realUserId() const { return ::getuid(); }

}  // namespace quorvex::host
