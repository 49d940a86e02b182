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
// A request must arrive whole within this time; a connection that sends nothing is dropped.
inline constexpr std::chrono::seconds kHttpRequestTimeout{10};
inline constexpr std::chrono::seconds kHttpWriteTimeout{30};
// Sockets that have not signed in get little time: they hold descriptors and prove nothing.
inline constexpr std::chrono::seconds kDefaultSignalingAuthTimeout{10};
// Devices ping every 22 s; allow two missed pings and then some before giving up.
inline constexpr std::chrono::seconds kDefaultSignalingIdleTimeout{75};
// A dead relay's devices go offline this long after its last renewal of their presence; well
// under the 22 s ping, so a device that reconnects elsewhere is listed by its new relay first.
inline constexpr std::chrono::seconds kDefaultPresenceTtl{15};
inline constexpr std::int64_t kAccessTokenLifetimeSec = 365LL * 24 * 3600;
inline constexpr std::int64_t kPairingCodeLifetimeSec = 10 * 60;
// A sign-in may add a device to the account only this soon after it was made: adding one
// needs a fresh password or browser sign-in, never a token some device kept.
inline constexpr std::int64_t kFreshSignInWindowSec = 10 * 60;
inline constexpr std::int64_t kWebSessionLifetimeSec = 10 * 60;
inline constexpr std::int64_t kApprovalRequestLifetimeSec = 5 * 60;
inline constexpr std::int64_t kGrantDurationSec = 3600;
// TURN credentials stay valid this much longer than a grant, so a session's last minutes still relay.
inline constexpr std::int64_t kTurnCredentialMarginSec = 600;
// Registration statements are signed with the device clock; tolerate ordinary skew only.
inline constexpr std::int64_t kRegistrationClockSkewSec = 15 * 60;
inline constexpr std::size_t kDeviceNameLimit = 128;
inline constexpr std::size_t kShortTextLimit = 256;
// Descriptors kept back from the connection cap for the database, the bus, logs and accepts.
inline constexpr long kReservedDescriptors = 128;

struct ThrottleRule {
  int attempts = 10;
  std::chrono::seconds window{60};
};

// Password guessing: after `freeFailures` wrong passwords from one address for one account,
// each further attempt of that pair waits twice as long as the last, up to `longestWait`.
struct SignInBackoffRule {
  int freeFailures = 5;
  std::chrono::seconds firstWait{2};
  std::chrono::seconds longestWait{15 * 60};
};

struct RelaySettings {
  std::string listenHost = "127.0.0.1";
  std::uint16_t listenPort = 8787;
  std::filesystem::path databasePath;
  // redis://… shared by several relays; empty: this relay routes only its own sockets.
  std::string busUrl;
  // How long another relay still lists a device of this one after it stopped renewing.
  std::chrono::milliseconds presenceTtl = kDefaultPresenceTtl;
  // Keys the pages' CSRF tokens and seals grant tokens in the store; every relay of one
  // database needs the same. Empty: "relay-secret" beside the SQLite database.
  std::filesystem::path secretFile;
  // Origin that browsers and devices use to reach this relay; launch URLs are built on it.
  std::string publicUrl;
  std::filesystem::path tlsCertificate;
  std::filesystem::path tlsPrivateKey;
  std::vector<std::string> iceUrls;
  // The web viewer's files, served below "/app/"; empty or missing: no web viewer.
  std::filesystem::path appDirectory;
  // TURN servers sharing a secret with the relay; credentials outlive a grant by a margin.
  TurnSettings turn{{}, {}, std::chrono::seconds(kGrantDurationSec + kTurnCredentialMarginSec)};
  // A socket must authenticate within this time, and is closed after this long without a frame.
  std::chrono::milliseconds signalingAuthTimeout = kDefaultSignalingAuthTimeout;
  std::chrono::milliseconds signalingIdleTimeout = kDefaultSignalingIdleTimeout;
  // Connections beyond this are closed at once, so descriptors never run out under a flood.
  // The relay lowers it further to what its descriptor limit allows.
  int maxConnections = 15'000;
  // One address (a household or office behind NAT shares one) cannot take the relay for itself.
  int maxConnectionsPerAddress = 256;
  int maxUnauthenticatedPerAddress = 32;
  int networkThreads = 2;
  int storeThreads = 2;
  // Password hashing runs apart from the store, at most this many at once, with this many waiting.
  int passwordHashThreads = 2;
  int passwordHashQueueLimit = 64;
  // Every sign-in attempt from one address (right or wrong) counts here.
  ThrottleRule loginThrottle{30, std::chrono::seconds{60}};
  SignInBackoffRule signInBackoff;
  // Wrong passwords for one account from every address it never signed in from, together.
  SignInBackoffRule accountSignInBackoff{20, std::chrono::seconds{2}, std::chrono::seconds{15 * 60}};
  ThrottleRule pairingClaimThrottle{10, std::chrono::seconds{60}};
  ThrottleRule approvalThrottle{10, std::chrono::seconds{60}};
  ThrottleRule pollThrottle{120, std::chrono::seconds{60}};
  ThrottleRule webSessionThrottle{20, std::chrono::seconds{60}};

  bool tlsEnabled() const { return !tlsCertificate.empty() && !tlsPrivateKey.empty(); }
};

// $XDG_DATA_HOME/quorvex-relay/relay.db, else ~/.local/share/quorvex-relay/relay.db.
std::filesystem::path defaultDatabasePath();
// "relay-secret" in the folder of the SQLite database.
std::filesystem::path defaultSecretPath(const std::filesystem::path& databasePath);

using quorvex::unixSecondsNow;

}  // namespace quorvex::relay
