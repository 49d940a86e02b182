#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Where the relay serves its signaling socket.
inline constexpr std::string_view kSignalingPath = "/ws/remote";

// Where a packaged install may name the relay for every user of the machine.
inline constexpr const char* kSystemRelayUrlFile = "/etc/quorvex/relay-url";

// The relay's REST base and signaling socket URL, as host and viewer find them.
struct RelayEndpoints {
  std::string serverHttpBase;
  std::string serverWsUrl;
};

// The signaling URL of a REST base: the same origin with ws/wss and the path "/ws/remote".
std::string signalingUrlFor(const std::string& serverHttpBase);

// The default relay: QUORVEX_RELAY_URL and QUORVEX_SIGNALING_URL when set, else the
// system-wide address of /etc/quorvex/relay-url, else the build-time default.
// `environment` answers a variable's value or nothing.
RelayEndpoints defaultRelayEndpoints(const std::function<std::optional<std::string>(const char*)>& environment,
                                     const std::string& systemRelayUrlFile = kSystemRelayUrlFile);

// The addresses to use for this run: the stored ones, unless QUORVEX_RELAY_URL or
// QUORVEX_SIGNALING_URL is set, which then win without being stored.
RelayEndpoints effectiveRelayEndpoints(RelayEndpoints stored,
                                       const std::function<std::optional<std::string>(const char*)>& environment);

// A relay address as a person types it, made the REST base: "http://" or "https://", a host,
// an optional port, no path, query or fragment; trailing slashes dropped. Nothing when it is
// not such an address.
std::optional<std::string> normalizedRelayUrl(std::string_view typed);

// The system-wide relay address of a packaged install: the first line of the file that is
// a relay address, or nothing when the file is missing or holds none.
std::optional<std::string> relayUrlFromFile(const std::string& path);

// Reads the process environment.
std::optional<std::string> processEnvironment(const char* name);

}  // namespace quorvex
