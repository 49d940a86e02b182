#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "host/app/one_shot_commands.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/signaling/signaling_timings.hpp"

namespace quorvex::host {

inline constexpr std::size_t kSyncAuthPayloadLimitBytes = 16'384;

// The account the viewer hands over on standard input.
struct SyncAuthPayload {
  std::string accessToken;
  std::string accountId;
  std::string displayName = "Halvern User";
  std::string deviceName;
  std::optional<std::string> pin;
};

// Nothing when the payload is empty, over the limit, not a JSON object, or lacks a
// non-empty text "accessToken" or "accountId".
std::optional<SyncAuthPayload> parseSyncAuthPayload(const std::string& input);

// Reads standard input to its end, keeping at most one byte more than the limit.
std::string readSyncAuthInput(std::istream& in);

// What the command prints when the relay did not complete the registration in time.
inline constexpr const char* kRegistrationTimedOutText = "중계 서버가 기기 등록에 응답하지 않았습니다.";

struct SyncAuthOptions {
  SignalingTimings timings;
  std::chrono::milliseconds registrationWait{12'000};
};

// Links the host to the account in one step: sets the PIN if one is given, stores the
// account, registers the device, and prints one JSON line. Answers the exit status.
// Needs a running Qt application object (the registration is a network call).
int runSyncAuthCommand(const std::string& input, HostIdentityStore& store, HostPermissions permissions,
                       std::ostream& out, const SyncAuthOptions& options = {});

}  // namespace quorvex::host
