/*
 * Builds the offers a viewer would send, signed with a real Ed25519 key, so that host code can
 * verify them as usual. TestViewer.offer fills in the message and then calls sign, which has to
 * come last because it reads the fields.
 */
#pragma once

#include <string>

#include "common/protocol/base64.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/signed_statements.hpp"

namespace quorvex::testing {

// Has to match the default fingerprint line of offerSdp, as an offer carries both.
inline constexpr const char* kViewerSdpFingerprint = "sha-256 AB:CD:EF:01:23";

// An SDP with one fingerprint line, as a viewer's offer carries it.
inline std::string offerSdp(const std::string& fingerprintLine = "a=fingerprint:sha-256 AB:CD:EF:01:23") {
  return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n" +
         fingerprintLine + "\r\na=setup:actpass\r\n";
}

// A registered viewer that signs its offers as the real one does.
struct TestViewer {
  std::string deviceId = "viewer-1";
  // Drawn anew for each viewer, so two of them never share an identity by default.
  Bytes seed = generateEd25519Seed();

  std::string publicKey() const { return encodeBase64(*ed25519PublicKeyFromSeed(seed)); }
  std::string fingerprint() const { return keyFingerprintHex(*ed25519PublicKeyFromSeed(seed)); }

  protocol::signaling::RtcOfferDelivered offer(const std::string& sessionId, const std::string& hostDeviceId,
                                               const std::string& grantId = "grant-1") const {
    protocol::signaling::RtcOfferDelivered offer;
    offer.sessionId = sessionId;
    offer.grantId = grantId;
    offer.fromViewer = {deviceId, publicKey(), fingerprint(), std::string("뷰어 노트북")};
    offer.sdp = {"offer", offerSdp()};
    offer.viewerDtlsFp = kViewerSdpFingerprint;
    sign(offer, hostDeviceId);
    return offer;
  }

  // Signs the offer's binding as it now stands.
  void sign(protocol::signaling::RtcOfferDelivered& offer, const std::string& hostDeviceId) const {
    const std::string statement =
        dtlsOfferStatement(offer.sessionId, offer.grantId, hostDeviceId, deviceId, kViewerSdpFingerprint);
    offer.dtlsSignature = signatureText(*ed25519Sign(seed, statement));
  }
};

}  // namespace quorvex::testing
