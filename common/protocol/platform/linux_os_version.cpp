/*
 * Names the system by the first non-empty PRETTY_NAME, else by kernel name and release, else by a
 * fixed word, so the result is never empty.
 */
#include "common/protocol/os_version.hpp"

#include <sys/utsname.h>

#include <fstream>

namespace quorvex {

std::string operatingSystemVersionText() {
  // /etc/os-release: PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
  std::ifstream in("/etc/os-release");
  std::string line;
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    // The length test matters for a lone quote, which is front and back at once and is kept as it
    // is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  utsname name{};
  if (::uname(&name) == 0) return std::string(name.sysname) + " " + name.release;
  return "Linux";
}

}  // namespace quorvex
