#include "ibus_address.hpp"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvex::keyboard {
namespace {

// Bus files are a few lines; anything bigger is not one.
constexpr std::size_t kMaxBusFileBytes = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // A longer file is cut off at the limit, not refused; gcount then shrinks the buffer to what was
  // really read.
  std::string contents(kMaxBusFileBytes, '\0');
  file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  contents.resize(static_cast<std::size_t>(file.gcount()));
  return contents;
}

std::string machineId() {
  // The first file whose first line is not blank wins; an unreadable or blank one falls through to
  // the next.
  for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
    if (auto contents = readSmallFile(path)) {
      const std::string_view text(*contents);
      const auto id = trimmed(text.substr(0, text.find('\n')));
      if (!id.empty()) return std::string(id);
    }
  }
  return {};
}

std::filesystem::path configHome() {
  // A relative XDG_CONFIG_HOME is ignored and HOME decides instead.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return {};
}

bool processAlive(long pid) {
  // kill() takes zero and negative numbers as process groups, so they must not reach it.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target; EPERM means the process exists but
  // belongs to another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<IBusBusFile> parseIBusBusFile(std::string_view contents) {
  IBusBusFile result;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    const auto line = trimmed(contents.substr(0, end));
    // A last line without a newline consumes the rest, which ends the loop.
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto key = trimmed(line.substr(0, equals));
    // Only the first equals sign splits the line, so a value such as "unix:path=/tmp/x,guid=1"
    // stays whole.
    const auto value = trimmed(line.substr(equals + 1));
    if (key == "IBUS_ADDRESS") {
      result.address = std::string(value);
    } else if (key == "IBUS_DAEMON_PID") {
      long pid = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
      // The whole value must be a number: "12x" leaves the pid unset, and findIBusAddress then
      // skips the liveness check.
      if (error == std::errc() && end == value.data() + value.size()) result.daemonPid = pid;
    }
  }
  if (result.address.empty()) return std::nullopt;
  return result;
}

std::string ibusBusFileName(std::string_view machineId, std::string_view displayName) {
  // Same rule as ibus itself: "host:number.screen", an empty host is "unix", the screen is dropped.
  std::string_view host = displayName;
  std::string_view number = "0";
  if (const auto colon = displayName.find(':'); colon != std::string_view::npos) {
    host = displayName.substr(0, colon);
    number = displayName.substr(colon + 1);
    // With machine id "abc", "host:0.0" gives "abc-host-0" and ":1" gives "abc-unix-1".
    number = number.substr(0, number.find('.'));
  }
  if (host.empty()) host = "unix";
  if (number.empty()) number = "0";
  std::string name;
  name.append(machineId).append("-").append(host).append("-").append(number);
  // A file name, never a path.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::string ibusWaylandBusFileName(std::string_view machineId, std::string_view waylandDisplay) {
  std::string name;
  name.append(machineId).append("-unix-").append(waylandDisplay);
  // A file name, never a path.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::optional<std::string> findIBusAddress(const std::optional<std::string>& displayName) {
  if (const char* address = std::getenv("IBUS_ADDRESS"); address != nullptr && address[0] != '\0') return address;
  const auto config = configHome();
  const auto id = machineId();
  if (config.empty() || id.empty()) return std::nullopt;
  std::string fileName;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (displayName) {
    fileName = ibusBusFileName(id, *displayName);
  } else if (wayland != nullptr && wayland[0] != '\0') {
    fileName = ibusWaylandBusFileName(id, wayland);
  } else {
    const char* current = std::getenv("DISPLAY");
    fileName = ibusBusFileName(id, current != nullptr ? current : "");
  }
  const auto contents = readSmallFile(config / "ibus" / "bus" / fileName);
  if (!contents) return std::nullopt;
  const auto busFile = parseIBusBusFile(*contents);
  if (!busFile) return std::nullopt;
  // A file left behind by a daemon that is gone points at nothing.
  if (busFile->daemonPid && !processAlive(*busFile->daemonPid)) return std::nullopt;
  return busFile->address;
}

}  // namespace quorvex::keyboard
