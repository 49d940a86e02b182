#pragma once

#include <string>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"

// The viewer's checks of the handshake: the host's signed answer, and the PIN challenge's
// binding to this session and both DTLS fingerprints.
namespace quorvex::viewer {

// What the viewer knows when the host's answer arrives.
struct AnswerContext {
  std::string sessionId;
  std::string hostDeviceId;
  std::string viewerDeviceId;
  std::string localDtlsFp;
  // The host entry's keys, or the approval's where the entry has none.
  std::string hostPublicKey;
  std::string hostKeyFingerprint;
};

enum class AnswerVerdict {
  accepted,
  fingerprintRejected,  // no fingerprint, one that differs from "hostDtlsFp", or no host key
  signatureRejected,
};

struct AnswerCheck {
  AnswerVerdict verdict = AnswerVerdict::fingerprintRejected;
  std::string answerDtlsFp;  // the canonical fingerprint of the answer's SDP
};

// The fingerprint checks come first, so a relay that swapped the SDP is caught before any
// signature is looked at.
AnswerCheck verifyHostAnswer(const protocol::signaling::RtcAnswerDelivered& answer, const AnswerContext& context);

// A challenge belongs to this session when every binding it names matches and both
// fingerprints are already known.
bool challengeBindsSession(const protocol::control::PinChallenge& challenge, const std::string& sessionId,
                           const std::string& localDtlsFp, const std::string& hostDtlsFp);

}  // namespace quorvex::viewer
