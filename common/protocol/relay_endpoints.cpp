#include "relay_endpoints.hpp"

#include <cstdlib>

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
    base.replace(0, 5, "wss");
  } else if (base.rfind("http://", 0) == 0) {
    base.replace(0, 4, "ws");
  }
  return base + std::string(kSignalingPath);
}

RelayEndpoints defaultRelayEndpoints(const std::function<std::optional<std::string>(const char*)>& environment) {
  RelayEndpoints endpoints;
  const auto relayUrl = environment("QUORVEX_RELAY_URL");
  endpoints.serverHttpBase =
      withoutTrailingSlashes(relayUrl && !relayUrl->empty() ? *relayUrl : std::string(QUORVEX_DEFAULT_RELAY_URL));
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
    stored.serverWsUrl = signalingUrlFor(stored.serverHttpBase);
  }
  const auto signalingUrl = environment("QUORVEX_SIGNALING_URL");
  if (signalingUrl && !signalingUrl->empty()) stored.serverWsUrl = *signalingUrl;
  return stored;
}

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvex
