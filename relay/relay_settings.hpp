#pragma once

#include "relay/turn_credentials.hpp"

#include "common/protocol/unix_time.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::relay {

// Limits of the service, each defined once. Frames match what host and viewer accept.
inline constexpr std::size_t kSignalingFrameLimitBytes = 98'304;
inline constexpr std::size_t kRestBodyLimitBytes = 64 * 1024;
inline constexpr std::size_t kHeaderLimitBytes = 8 * 1024;
// A device that lets this much pile up unsent is not reading; its socket is dropped.
inline constexpr std::size_t kSignalingSendQueueLimitBytes = 1024 * 1024;
inline constexpr std::chrono::seconds kHttpRequestTimeout{30};
inline constexpr std::chrono::seconds kDefaultSignalingAuthTimeout{20};
// Devices ping every 22 s; allow two missed pings and then some before giving up.
inline constexpr std::chrono::seconds kDefaultSignalingIdleTimeout{75};
inline constexpr std::int64_t kAccessTokenLifetimeSec = 365LL * 24 * 3600;
inline constexpr std::int64_t kPairingCodeLifetimeSec = 10 * 60;
inline constexpr std::int64_t kWebSessionLifetimeSec = 10 * 60;
inline constexpr std::int64_t kApprovalRequestLifetimeSec = 5 * 60;
inline constexpr std::int64_t kGrantDurationSec = 3600;
// TURN credentials stay valid this much longer than a grant, so a session's last minutes still relay.
inline constexpr std::int64_t kTurnCredentialMarginSec = 600;
// Registration statements are signed with the device clock; tolerate ordinary skew only.
inline constexpr std::int64_t kRegistrationClockSkewSec = 15 * 60;
inline constexpr std::size_t kDeviceNameLimit = 128;
inline constexpr std::size_t kShortTextLimit = 256;

struct ThrottleRule {
  int attempts = 10;
  std::chrono::seconds window{60};
};

struct RelaySettings {
  std::string listenHost = "127.0.0.1";
  std::uint16_t listenPort = 8787;
  std::filesystem::path databasePath;
  // Origin that browsers and devices use to reach this relay; launch URLs are built on it.
  std::string publicUrl;
  std::filesystem::path tlsCertificate;
  std::filesystem::path tlsPrivateKey;
  std::vector<std::string> iceUrls;
  // TURN servers sharing a secret with the relay; credentials outlive a grant by a margin.
  TurnSettings turn{{}, {}, std::chrono::seconds(kGrantDurationSec + kTurnCredentialMarginSec)};
  // A socket must authenticate within this time, and is closed after this long without a frame.
  std::chrono::milliseconds signalingAuthTimeout = kDefaultSignalingAuthTimeout;
  std::chrono::milliseconds signalingIdleTimeout = kDefaultSignalingIdleTimeout;
  // Connections beyond this are closed at once, so descriptors never run out under a flood.
  int maxConnections = 15'000;
  int networkThreads = 2;
  int storeThreads = 2;
  ThrottleRule loginThrottle{10, std::chrono::seconds{60}};
  ThrottleRule pairingClaimThrottle{10, std::chrono::seconds{60}};
  ThrottleRule approvalThrottle{10, std::chrono::seconds{60}};
  ThrottleRule pollThrottle{120, std::chrono::seconds{60}};

  bool tlsEnabled() const { return !tlsCertificate.empty() && !tlsPrivateKey.empty(); }
};

// $XDG_DATA_HOME/quorvex-relay/relay.db, else ~/.local/share/quorvex-relay/relay.db.
std::filesystem::path defaultDatabasePath();

using quorvex::unixSecondsNow;

}  // namespace quorvex::relay
