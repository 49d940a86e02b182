/*
 * Builds the texts that peers sign or MAC: a fixed label, then the fields in a fixed order, put
 * together by join. Signer and verifier must arrive at the same bytes, so a changed field order or
 * separator makes existing proofs fail.
 */
#include "signed_statements.hpp"

#include <initializer_list>

namespace quorvex {
namespace {

// The label brings its own trailing separator: "x:" with "a", "" and "b" gives "x:a::b". An empty
// field keeps its place.
std::string join(std::string_view label, std::initializer_list<std::string_view> fields, char separator) {
  std::string out(label);
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) out.push_back(separator);
    out.append(field);
    first = false;
  }
  return out;
}

}  // namespace

std::string registrationStatement(std::string_view accountId, std::string_view platform, std::string_view role,
                                  std::string_view keyFingerprint, std::int64_t timestamp) {
  // The field list holds only views, so this string has to live until join has copied it.
  const std::string time = std::to_string(timestamp);
  return join(kRegistrationLabel, {accountId, platform, role, keyFingerprint, time}, ':');
}

std::string wsAuthStatement(std::string_view nonce, std::string_view deviceId, std::int64_t timestamp) {
  const std::string time = std::to_string(timestamp);
  return join(kWsAuthLabel, {nonce, deviceId, time}, ':');
}

std::string dtlsOfferStatement(std::string_view sessionId, std::string_view grantId, std::string_view hostDeviceId,
                               std::string_view viewerDeviceId, std::string_view viewerDtlsFingerprint) {
  return join(kDtlsOfferLabel, {sessionId, grantId, hostDeviceId, viewerDeviceId, viewerDtlsFingerprint}, '|');
}

// Unlike the offer, this names no grant, and it binds both fingerprints, the viewer's before the
// host's.
std::string dtlsAnswerStatement(std::string_view sessionId, std::string_view hostDeviceId,
                                std::string_view viewerDeviceId, std::string_view viewerDtlsFingerprint,
                                std::string_view hostDtlsFingerprint) {
  return join(kDtlsAnswerLabel, {sessionId, hostDeviceId, viewerDeviceId, viewerDtlsFingerprint, hostDtlsFingerprint},
              '|');
}

std::string pinProofMessage(std::string_view sessionId, std::string_view viewerDtlsFingerprint,
                            std::string_view hostDtlsFingerprint, std::string_view challengeNonce) {
  return join(kPinProofLabel, {sessionId, viewerDtlsFingerprint, hostDtlsFingerprint, challengeNonce}, '|');
}

}  // namespace quorvex
