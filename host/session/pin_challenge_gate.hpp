#pragma once

#include <optional>
#include <string>

#include "common/protocol/messages/control_messages.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/session/session_engines.hpp"

namespace quorvex::host {

class SessionControlLink;

inline constexpr std::string_view kCloseReasonNoPin = "보안 PIN 미설정 차단";
inline constexpr std::string_view kCloseReasonPinFailures = "보안 PIN 5회 연속 불일치 — 자동 잠금됨";
inline constexpr std::string_view kCloseReasonNoNewChallenge = "보안 PIN 재발급 실패";

// Nothing is streamed or injected until the viewer proves its user knows the PIN. Issues
// the one challenge, judges each answer against the host's own nonce and fingerprints
// (never the viewer's copies), and switches the session on when the proof is right.
class PinChallengeGate {
 public:
  PinChallengeGate(SessionControlLink& session, HostIdentityStore& store, SessionEngines& engines,
                   SessionEngineFactory& platform)
      : session_(session), store_(store), engines_(engines), platform_(platform) {}

  // Called when the answer is out, when the channel opens, and when it reports open;
  // whichever finds everything ready sends the challenge, the others do nothing.
  void issuePinChallengeIfReady();
  void handlePinResponse(const protocol::control::PinResponse& response);

 private:
  void unlock(bool desktopViewer);
  void refuse(std::int64_t lockedRemainingSec, const std::string& reason);

  SessionControlLink& session_;
  HostIdentityStore& store_;
  SessionEngines& engines_;
  SessionEngineFactory& platform_;
  std::optional<std::string> activePinNonce_;
};

}  // namespace quorvex::host
