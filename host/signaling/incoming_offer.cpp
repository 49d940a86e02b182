/*
 * Turns an offer delivered by the relay into a session request, or drops it. The DTLS fingerprint
 * is read from the SDP itself and put into the statement whose signature is checked, so the
 * signature covers the certificate the SDP announces. The statement also names the host, so an
 * offer signed for another device id fails. The request is filled only after these checks pass.
 */
#include "incoming_offer.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/signed_statements.hpp"

#ifndef QUORVEX_DEFAULT_STUN_URLS
#define QUORVEX_DEFAULT_STUN_URLS ""
#endif

namespace quorvex::host {

namespace {

std::vector<std::string> splitUrls(const std::string& commaSeparated) {
  std::vector<std::string> urls;
  std::stringstream list(commaSeparated);
  for (std::string url; std::getline(list, url, ',');) {
    if (!url.empty()) urls.push_back(url);
  }
  return urls;
}

}  // namespace

std::vector<std::string> defaultStunUrls() {
  if (const char* configured = std::getenv("QUORVEX_STUN_URLS"); configured != nullptr && configured[0] != '\0') {
    // A value such as "," is set but names no server, so the build's list is used.
    if (auto urls = splitUrls(configured); !urls.empty()) return urls;
  }
  return splitUrls(QUORVEX_DEFAULT_STUN_URLS);
}

std::optional<PeerSessionRequest> verifyIncomingOffer(const protocol::signaling::RtcOfferDelivered& offer,
                                                      const std::string& hostDeviceId, double nowSeconds,
                                                      const std::vector<std::string>& fallbackStunUrls) {
  if (hostDeviceId.empty()) return std::nullopt;
  const std::string viewerDtlsFp = extractCanonicalDtlsFp(offer.sdp.sdp, DtlsFingerprintReader::Host);
  if (viewerDtlsFp.empty()) return std::nullopt;
  // The separate fingerprint may be absent, but if present it must equal the canonical form
  // exactly.
  if (offer.viewerDtlsFp && !offer.viewerDtlsFp->empty() && *offer.viewerDtlsFp != viewerDtlsFp) return std::nullopt;

  const std::string statement = dtlsOfferStatement(offer.sessionId, offer.grantId, hostDeviceId,
                                                   offer.fromViewer.deviceId, viewerDtlsFp);
  const std::optional<std::string_view> expectedFingerprint =
      offer.fromViewer.keyFingerprint ? std::optional<std::string_view>(*offer.fromViewer.keyFingerprint)
                                      : std::nullopt;
  if (!verifyEd25519Signature(offer.fromViewer.publicKey, expectedFingerprint, statement, offer.dtlsSignature)) {
    return std::nullopt;
  }

  PeerSessionRequest request;
  request.sessionId = offer.sessionId;
  request.viewerDeviceId = offer.fromViewer.deviceId;
  request.viewerDtlsFp = viewerDtlsFp;
  request.viewerName = offer.fromViewer.deviceName.value_or(std::string(kDefaultViewerName));
  double remaining = kOfferRemainingSecDefault;
  if (offer.remainingSec) {
    remaining = *offer.remainingSec;
  } else if (offer.expiresAt) {
    // The expiry is in milliseconds, the clock in seconds: 1,000,060,000 against 1,000,000 leaves
    // 60. A past expiry gives a negative number, which the clamp raises to 5.
    remaining = *offer.expiresAt / 1000.0 - nowSeconds;
  }
  request.remainingSec = std::clamp(remaining, kOfferRemainingSecMin, kOfferRemainingSecMax);
  // A stated expiry is kept unclamped; otherwise it follows from the clamped remaining time.
  request.expiresAtMs = offer.expiresAt ? *offer.expiresAt : (nowSeconds + request.remainingSec) * 1000.0;
  const auto offered = offer.firstIceServerUrls();
  request.stunUrls = offered.empty() ? fallbackStunUrls : offered;
  return request;
}

}  // namespace quorvex::host
