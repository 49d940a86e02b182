/*
 * Decides whether a host's answer and a PIN challenge fit this session. The answer is judged in
 * two stages: the fingerprint read from its SDP must hold up first, then the host's signature must
 * cover a statement built from both fingerprints and the three ids. Both functions work from their
 * arguments alone and keep no state.
 */
#include "viewer/app/screens/session/session_handshake.hpp"

#include "common/protocol/signed_statements.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer {

AnswerCheck verifyHostAnswer(const protocol::signaling::RtcAnswerDelivered& answer, const AnswerContext& context) {
  AnswerCheck check;
  check.answerDtlsFp = ViewerCryptoIdentity::extractCanonicalDtlsFp(answer.sdp.sdp);
  // A missing hostDtlsFp passes; one that was sent must equal the canonical form extracted from
  // the SDP exactly.
  const bool fingerprintsHold = !check.answerDtlsFp.empty() && !context.localDtlsFp.empty() &&
                                !context.hostPublicKey.empty() &&
                                (!answer.hostDtlsFp || *answer.hostDtlsFp == check.answerDtlsFp);
  if (!fingerprintsHold) {
    check.verdict = AnswerVerdict::fingerprintRejected;
    return check;
  }
  // The statement uses the fingerprint read from the SDP itself, so a signature made over another
  // fingerprint does not verify.
  const std::string statement = dtlsAnswerStatement(context.sessionId, context.hostDeviceId, context.viewerDeviceId,
                                                    context.localDtlsFp, check.answerDtlsFp);
  const bool signed_ = ViewerCryptoIdentity::verifyEd25519Base64(context.hostKeyFingerprint, statement,
                                                                 context.hostPublicKey, answer.dtlsSignature);
  check.verdict = signed_ ? AnswerVerdict::accepted : AnswerVerdict::signatureRejected;
  return check;
}

bool challengeBindsSession(const protocol::control::PinChallenge& challenge, const std::string& sessionId,
                           const std::string& localDtlsFp, const std::string& hostDtlsFp) {
  // Checked first because a challenge that names no bindings skips every comparison below and
  // would pass with unknown fingerprints.
  if (localDtlsFp.empty() || hostDtlsFp.empty()) return false;
  if (challenge.sessionId && *challenge.sessionId != sessionId) return false;
  if (challenge.viewerDtlsFp && *challenge.viewerDtlsFp != localDtlsFp) return false;
  if (challenge.hostDtlsFp && *challenge.hostDtlsFp != hostDtlsFp) return false;
  return true;
}

}  // namespace quorvex::viewer
