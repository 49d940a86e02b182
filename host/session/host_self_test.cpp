/*
 * Exercises the host's key, PIN, WebRTC and session code in one run without a viewer. The steps go
 * in order and the first failure returns its error, since later ones use earlier results: the
 * proof needs the challenge, and the session request takes its fingerprint from the offer. Success
 * returns one summary line.
 */
#include "host_self_test.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <optional>

#include "common/protocol/base64.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/webrtc/peer_connection.hpp"
#include "host/signaling/incoming_offer.hpp"
#include "host/session/webrtc_peer_session.hpp"

namespace quorvex::host {
namespace {

constexpr const char* kSignedMessage = "self-test-message";
constexpr const char* kTamperedMessage = "tampered-message";
// The run configures this PIN in the store it is given.
constexpr const char* kPin = "471639";
constexpr const char* kSessionId = "sess-1";
constexpr const char* kViewerFp = "sha-256 AA:BB:CC";
constexpr const char* kHostFp = "sha-256 DD:EE:FF";
// Must differ from kHostFp: the proof is computed for that one and has to fail for this one.
constexpr const char* kRelayedHostFp = "sha-256 00:11:22";

Error selfTestError(int code, const char* description) { return Error{"SelfTest", code, description}; }

// Counts lines that hold at least one character: "a\n\nb\n" gives 2, as neither the empty middle
// line nor the end after the last newline counts.
std::int64_t nonEmptyLineCount(const std::string& text) {
  std::int64_t count = 0;
  std::size_t start = 0;
  // start may equal the size when the text ends in a newline; that last pass finds length 0 and
  // leaves the loop.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
    if (length > 0) ++count;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return count;
}

// An offer with one video m-line from a fresh peer connection, waited for at most `timeout`.
Result<std::string> makeTestOffer(const std::vector<std::string>& stunUrls, std::chrono::milliseconds timeout) {
  webrtc::PeerConnectionConfig config;
  config.stunUrls = stunUrls;
  config.post = eventLoopPost();
  auto connection = webrtc::PeerConnection::create(std::move(config));
  if (!connection) return selfTestError(2, "WebRTC PeerConnection init failed");
  // Without a sender the offer would have no video section, and the check for "m=video" below
  // would fail.
  connection->addVideoSender(webrtc::VideoSenderConfig{});
  std::optional<std::string> offer;
  QEventLoop wait;
  // Bounds the wait: if the callback never comes, the loop still ends and the missing offer is
  // reported as an error.
  QTimer::singleShot(timeout, &wait, &QEventLoop::quit);
  connection->createOffer([&](Result<std::string> created) {
    if (created) offer = created.value();
    wait.quit();
  });
  // Skipped when the callback has already delivered the offer, because a quit before exec has no
  // effect and the loop would then run until the timeout.
  if (!offer) wait.exec();
  connection->close();
  if (!offer || offer->find("m=video") == std::string::npos) return selfTestError(3, "SDP offer generation failed");
  return *offer;
}

}  // namespace

Result<std::string> runHeadlessSelfTest(HostIdentityStore& store, SessionEngineFactory& engines,
                                        std::chrono::milliseconds offerTimeout) {
  // 1. The identity key.
  const auto privateKey = store.privateKey();
  if (!privateKey) return privateKey.error();
  const auto publicKey = store.publicKeyBase64();
  if (!publicKey) return publicKey.error();
  const auto fingerprint = store.publicKeyFingerprintHex();
  if (!fingerprint) return fingerprint.error();

  // 2. Signatures verify, and only for what was signed.
  const auto signature = store.signUtf8(kSignedMessage);
  if (!signature) return signature.error();
  // The fingerprint must be 64 hexadecimal digits, that is 32 bytes. The second check has to fail,
  // so a verifier that accepts everything does not pass.
  if (publicKey.value().empty() || fingerprint.value().size() != 64 ||
      !HostIdentityStore::verifyEd25519Signature(publicKey.value(), fingerprint.value(), kSignedMessage,
                                                 signature.value()) ||
      HostIdentityStore::verifyEd25519Signature(publicKey.value(), fingerprint.value(), kTamperedMessage,
                                                signature.value())) {
    return selfTestError(1, "Ed25519 crypto self-test failed");
  }

  // 3. A PIN and its challenge.
  const auto pinSet = store.configureSixDigitPin(kPin);
  if (!pinSet) return pinSet.error();
  const auto challenge = store.makePinChallenge();
  // The salt must also decode as Base64, since the proof below is computed from it.
  if (!challenge || !decodeBase64(challenge->saltBase64)) return selfTestError(11, "PIN challenge init failed");

  // 4.–6. A viewer's proof: refused for a relayed fingerprint, accepted for the real one.
  const auto proof = computeScramV2PinProof(kHostFp, challenge->iterations, challenge->nonceBase64,
                                            challenge->saltBase64, kSessionId, kPin, kViewerFp);
  if (!proof) return selfTestError(13, "SCRAM-v2 valid proof failed");
  // The proof was made for kHostFp, so checking it against another host fingerprint must not
  // unlock. This shows that a proof is tied to the connection it was made for.
  if (store.verifyScramV2PinResponse(challenge->nonceBase64, kSessionId, kViewerFp, kRelayedHostFp, proof.value())
          .kind == PinVerifyOutcome::Kind::unlocked) {
    return selfTestError(12, "Channel-binding MITM check failed");
  }
  // Uses the same challenge and proof with the matching fingerprint, so the run passes only if the
  // refused attempt above left the challenge usable.
  if (store.verifyScramV2PinResponse(challenge->nonceBase64, kSessionId, kViewerFp, kHostFp, proof.value()).kind !=
      PinVerifyOutcome::Kind::unlocked) {
    return selfTestError(13, "SCRAM-v2 valid proof failed");
  }

  // 7.–8. The WebRTC stack makes an offer with a DTLS fingerprint.
  const std::vector<std::string> stunUrls = defaultStunUrls();
  const auto offer = makeTestOffer(stunUrls, offerTimeout);
  if (!offer) return offer.error();
  const std::string offerFp = HostIdentityStore::extractCanonicalDtlsFp(offer.value());
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  if (offerFp.rfind("sha-256 ", 0) != 0) return selfTestError(4, "Canonical DTLS fingerprint extraction failed");

  // 9. A session closes once, however often it is asked to.
  PeerSessionRequest request;
  request.sessionId = "selftest-close";
  request.viewerDeviceId = "selftest-viewer";
  request.viewerName = "SelfTest";
  request.viewerDtlsFp = offerFp;
  request.remainingSec = 60;
  // Milliseconds since the epoch, set 60,000 ms ahead to agree with the 60 seconds in
  // remainingSec.
  request.expiresAtMs =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()) +
      60'000.0;
  request.stunUrls = stunUrls;
  auto session = WebRTCPeerSession::create(request, {store, engines, SessionTimings{}});
  if (!session) return selfTestError(2, "WebRTC PeerConnection init failed");
  // Nothing is compared here: the step passes when both calls return.
  session->close("first close");
  session->close("second close idempotent");

  // Shows the first 16 of the fingerprint's digits; the length check in step 2 guarantees that
  // they exist.
  return "✅ QuorvexHost Self-Test OK | Ed25519+SCRAMv2+DTLS FP: " + fingerprint.value().substr(0, 16) +
         "... | SDP lines: " + std::to_string(nonEmptyLineCount(offer.value()));
}

}  // namespace quorvex::host
