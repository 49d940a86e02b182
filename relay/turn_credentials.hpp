#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::relay {

// TURN servers that share a secret with this relay (coturn's use-auth-secret): the relay hands
// each device a credential that the TURN server checks without asking anyone, valid until
// the expiry written into its user name.
struct TurnSettings {
  std::vector<std::string> urls;  // "turn:…", "turns:…"
  std::string secret;             // never logged, never sent
  std::chrono::seconds lifetime{0};

  bool enabled() const { return !urls.empty() && !secret.empty(); }
};

// user name = expiry (Unix seconds) ":" device id; credential = Base64(HMAC-SHA-1(secret, user name)).
std::string turnUserName(std::int64_t expiresAt, const std::string& deviceId);
std::string turnCredential(const std::string& secret, const std::string& userName);

// What a device gets: the STUN/ICE URLs as one entry, then the TURN URLs with its own
// credential. Nothing when neither is configured.
std::vector<protocol::signaling::IceServer> iceServersFor(const std::vector<std::string>& iceUrls,
                                                          const TurnSettings& turn, const std::string& deviceId,
                                                          std::int64_t nowSeconds);

}  // namespace quorvex::relay
