#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// Fixed ASCII labels that open every signed or MAC'ed statement. Host, viewer and relay
// must agree on them byte for byte; changing one breaks every deployed peer.
inline constexpr std::string_view kRegistrationLabel = "quorvex-device-register:v1:";
inline constexpr std::string_view kWsAuthLabel = "quorvex-signaling-auth:v1:";
inline constexpr std::string_view kDtlsOfferLabel = "quorvex-dtls-offer|v1|";
inline constexpr std::string_view kDtlsAnswerLabel = "quorvex-dtls-answer|v1|";
inline constexpr std::string_view kPinProofLabel = "quorvex-pin-scram|v2|";

// Every field is inserted verbatim: no escaping, no length prefixes. Timestamps are
// whole Unix seconds in plain decimal.
std::string registrationStatement(std::string_view accountId, std::string_view platform, std::string_view role,
                                  std::string_view keyFingerprint, std::int64_t timestamp);

std::string wsAuthStatement(std::string_view nonce, std::string_view deviceId, std::int64_t timestamp);

std::string dtlsOfferStatement(std::string_view sessionId, std::string_view grantId, std::string_view hostDeviceId,
                               std::string_view viewerDeviceId, std::string_view viewerDtlsFingerprint);

std::string dtlsAnswerStatement(std::string_view sessionId, std::string_view hostDeviceId,
                                std::string_view viewerDeviceId, std::string_view viewerDtlsFingerprint,
                                std::string_view hostDtlsFingerprint);

std::string pinProofMessage(std::string_view sessionId, std::string_view viewerDtlsFingerprint,
                            std::string_view hostDtlsFingerprint, std::string_view challengeNonce);

}  // namespace quorvex
