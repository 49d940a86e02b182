/*
 * Works out which relay address and signaling socket a device uses. The environment wins over
 * stored or system-wide settings, and the built-in default comes last. Unless the socket URL is
 * given on its own, it is derived from the REST base, so the base has to be settled first.
 * Addresses typed by a person or read from the file pass a strict check, while environment values
 * only lose trailing slashes or are taken whole.
 */
#include "relay_endpoints.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>

#ifndef QUORVEX_DEFAULT_RELAY_URL
#define QUORVEX_DEFAULT_RELAY_URL "http://127.0.0.1:8787"
#endif

namespace quorvex {
namespace {

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string signalingUrlFor(const std::string& serverHttpBase) {
  std::string base = withoutTrailingSlashes(serverHttpBase);
  if (base.rfind("https://", 0) == 0) {
    // Only the scheme's letters are replaced, five here and four below, so "://", host and port
    // stay. A base with another scheme keeps it.
    base.replace(0, 5, "wss");
  } else if (base.rfind("http://", 0) == 0) {
    base.replace(0, 4, "ws");
  }
  return base + std::string(kSignalingPath);
}

std::optional<std::string> normalizedRelayUrl(std::string_view typed) {
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
  std::string url = withoutTrailingSlashes(std::string(typed));
  std::size_t schemeEnd = 0;
  if (url.rfind("http://", 0) == 0) {
    schemeEnd = 7;
  } else if (url.rfind("https://", 0) == 0) {
    schemeEnd = 8;
  } else {
    return std::nullopt;
  }
  const std::string authority = url.substr(schemeEnd);
  // A leading colon means a port without a host.
  if (authority.empty() || authority.front() == ':') return std::nullopt;
  for (char c : authority) {
    // No path, query, fragment, user part or white space: the relay serves from its root.
    if (c == '/' || c == '?' || c == '#' || c == '@' || std::isspace(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return url;
}

std::optional<std::string> relayUrlFromFile(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') continue;
    // A line that is no relay address does not end the search; the next one is tried.
    if (auto url = normalizedRelayUrl(line)) return url;
  }
  return std::nullopt;
}

RelayEndpoints defaultRelayEndpoints(const std::function<std::optional<std::string>(const char*)>& environment,
                                     const std::string& systemRelayUrlFile) {
  RelayEndpoints endpoints;
  const auto relayUrl = environment("QUORVEX_RELAY_URL");
  // A variable that is set but empty counts as unset, here and for the signaling URL.
  if (relayUrl && !relayUrl->empty()) {
    endpoints.serverHttpBase = withoutTrailingSlashes(*relayUrl);
  } else {
    endpoints.serverHttpBase = relayUrlFromFile(systemRelayUrlFile).value_or(std::string(QUORVEX_DEFAULT_RELAY_URL));
  }
  const auto signalingUrl = environment("QUORVEX_SIGNALING_URL");
  endpoints.serverWsUrl =
      signalingUrl && !signalingUrl->empty() ? *signalingUrl : signalingUrlFor(endpoints.serverHttpBase);
  return endpoints;
}

RelayEndpoints effectiveRelayEndpoints(RelayEndpoints stored,
                                       const std::function<std::optional<std::string>(const char*)>& environment) {
  const auto relayUrl = environment("QUORVEX_RELAY_URL");
  if (relayUrl && !relayUrl->empty()) {
    stored.serverHttpBase = withoutTrailingSlashes(*relayUrl);
    // The stored socket URL belongs to the stored base, so it is replaced along with it. This must
    // precede the signaling variable below, which overrides the derived URL.
    stored.serverWsUrl = signalingUrlFor(stored.serverHttpBase);
  }
  const auto signalingUrl = environment("QUORVEX_SIGNALING_URL");
  if (signalingUrl && !signalingUrl->empty()) stored.serverWsUrl = *signalingUrl;
  return stored;
}

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Null means unset and gives nothing, while a variable set to empty gives an empty string; the
  // callers above treat both alike.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvex
