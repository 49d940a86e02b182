#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/messages/signaling_messages.hpp"
#include "common/webrtc/webrtc_types.hpp"

namespace quorvex::viewer {

// What a session takes from the approval that let it start (the status poll's answer or the
// "2fa_approved" message). Every key is optional.
struct SessionApproval {
  static constexpr std::int64_t kDefaultRemainingSec = 3600;

  std::optional<std::string> grantId;
  std::optional<std::string> grantToken;
  std::optional<double> durationSec;
  std::optional<std::int64_t> expiresAtMs;  // nothing when absent or not an ISO-8601 date-time
  // Every ICE server entry, in order, TURN credentials included; nothing when the approval
  // names none.
  std::optional<std::vector<webrtc::IceServer>> iceServers;
  std::string hostPublicKey;       // the approval's "host" keys, empty when absent
  std::string hostKeyFingerprint;

  static SessionApproval from(const protocol::signaling::TwoFactorApproved& approved);
  // An approval object as the status poll answers it; anything else reads as no keys.
  static SessionApproval fromJson(const nlohmann::json& approval);

  // The grant id, or "sess_" and the given time in milliseconds.
  std::string sessionIdAt(std::int64_t nowMs) const;
  // "durationSec" as a whole number, or an hour.
  std::int64_t initialRemainingSec() const;
};

// Milliseconds since the epoch of an ISO-8601 date-time; nothing when it does not parse.
std::optional<std::int64_t> parseIsoDateTimeMs(const std::string& text);

}  // namespace quorvex::viewer
