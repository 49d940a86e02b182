#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/messages/signaling_messages.hpp"
#include "host/signaling/remote_peer_session.hpp"

namespace quorvex::host {

inline constexpr std::string_view kDefaultViewerName = "내 원격 기기";
inline constexpr double kOfferRemainingSecMin = 5;
inline constexpr double kOfferRemainingSecMax = 86'400;
inline constexpr double kOfferRemainingSecDefault = 3600;

// STUN servers used when an offer names none: the build's default list (empty unless the build
// names some), or QUORVEX_STUN_URLS (comma-separated) when it is set. May be empty.
std::vector<std::string> defaultStunUrls();

// Checks what the host itself can check of an offer: its DTLS fingerprint against the SDP
// and the viewer's signature over the binding, made with the key the relay registered.
// Nothing when the offer must be dropped; else the session it asks for.
std::optional<PeerSessionRequest> verifyIncomingOffer(const protocol::signaling::RtcOfferDelivered& offer,
                                                      const std::string& hostDeviceId, double nowSeconds,
                                                      const std::vector<std::string>& fallbackStunUrls);

}  // namespace quorvex::host
