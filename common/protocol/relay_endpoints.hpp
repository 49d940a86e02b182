#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Where the relay serves its signaling socket.
inline constexpr std::string_view kSignalingPath = "/ws/remote";

// The relay's REST base and signaling socket URL, as host and viewer find them.
struct RelayEndpoints {
  std::string serverHttpBase;
  std::string serverWsUrl;
};

// The signaling URL of a REST base: the same origin with ws/wss and the path "/ws/remote".
std::string signalingUrlFor(const std::string& serverHttpBase);

// The build-time default relay, with QUORVEX_RELAY_URL and QUORVEX_SIGNALING_URL taking
// precedence when set. `environment` answers a variable's value or nothing.
RelayEndpoints defaultRelayEndpoints(const std::function<std::optional<std::string>(const char*)>& environment);

// The addresses to use for this run: the stored ones, unless QUORVEX_RELAY_URL or
// QUORVEX_SIGNALING_URL is set, which then win without being stored.
RelayEndpoints effectiveRelayEndpoints(RelayEndpoints stored,
                                       const std::function<std::optional<std::string>(const char*)>& environment);

// Reads the process environment.
std::optional<std::string> processEnvironment(const char* name);

}  // namespace quorvex
