/*
 * Finds a display name for this Linux machine: the pretty hostname if one is set, else the system
 * hostname, else nothing.
 */
#include "host/identity/computer_name.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

namespace quorvex::host {
namespace {

// /etc/machine-info holds PRETTY_HOSTNAME=..., possibly quoted.
std::optional<std::string> prettyHostname() {
  std::ifstream in("/etc/machine-info");
  std::string line;
  constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    // Needing two characters keeps a lone quote from matching itself as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> localizedComputerName() {
  if (auto pretty = prettyHostname()) return pretty;
  // The zeroed buffer and the spare byte keep the name terminated even if it is truncated.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) == 0 && name[0] != '\0') return std::string(name);
  return std::nullopt;
}

}  // namespace quorvex::host
