/*
 * Walks a viewer through the PIN proof over the session's control channel. A challenge with a
 * fresh nonce goes out once the channel and both fingerprints are ready; the store judges the
 * answer, and the result is an unlock, another nonce to try with, or a refusal that closes the
 * session. The pending nonce links the steps: it is set while an answer is awaited and taken away
 * as soon as one arrives. Unlocking starts capture and clipboard first, because the success
 * message reports the state they are in.
 */
#include "pin_challenge_gate.hpp"

#include <algorithm>
#include <chrono>

#include "common/protocol/unix_time.hpp"
#include "host/capture/host_display_preset.hpp"
#include "host/session/session_control_link.hpp"

namespace quorvex::host {
namespace control = protocol::control;

namespace {

constexpr int kUnlockFps = 60;
constexpr double kUnlockMaxSide = 2560;
constexpr std::int64_t kMinimumReportedLockoutSec = 60;
// The macOS host's wording names a Mac; this host is not one.
constexpr std::string_view kPinNotConfiguredOnThisHost = "대상 컴퓨터에 6자리 보안 PIN이 아직 설정되지 않았습니다.";

}  // namespace

// The message must go out before the close, since the session lets go of its channel when it
// closes and would drop anything sent after that.
void PinChallengeGate::refuse(std::int64_t lockedRemainingSec, const std::string& reason) {
  control::PinFailed failed;
  failed.attemptsRemaining = 0;
  failed.lockedRemainingSec = lockedRemainingSec;
  session_.sendControl(failed.toJson());
  session_.close(reason);
}

void PinChallengeGate::issuePinChallengeIfReady() {
  // A pending nonce counts as "already asked", so repeated calls do not replace the challenge the
  // viewer is answering. Both fingerprints are needed because they go into the challenge and into
  // the later check.
  if (session_.isSessionClosed() || !session_.isControlChannelOpen() || session_.isPinUnlocked() || activePinNonce_ ||
      session_.hostDtlsFp().empty() || session_.viewerDtlsFp().empty()) {
    return;
  }
  const std::int64_t now = unixSecondsNow();
  // The lockout comes from the store, not from this gate, so a new session does not get round it.
  // No stored lockout counts as epoch 0, which is long past; one ending 45 seconds from now
  // refuses with 45.
  const std::int64_t until = store_.state().pinLockoutUntilEpoch.value_or(0);
  if (until > now && until - now >= 1) {
    const std::int64_t remaining = until - now;
    return refuse(remaining, "보안 PIN 잠금 대기 중 (" + std::to_string(remaining) + "초)");
  }
  const auto challenge = store_.makePinChallenge();
  if (!challenge) {
    session_.sendControl(control::PinNotConfigured{std::string(kPinNotConfiguredOnThisHost)}.toJson());
    session_.close(std::string(kCloseReasonNoPin));
    return;
  }
  activePinNonce_ = challenge->nonceBase64;

  const HostDisplayGeometry geometry = engines_.capture->currentGeometry();
  control::PinChallenge message;
  message.scheme = std::string(control::kScramScheme);
  message.salt = challenge->saltBase64;
  message.nonce = challenge->nonceBase64;
  message.iterations = challenge->iterations;
  message.sessionId = session_.sessionId();
  message.viewerDtlsFp = session_.viewerDtlsFp();
  message.hostDtlsFp = session_.hostDtlsFp();
  message.logicalWidth = wholePoints(geometry.bounds.width);
  message.logicalHeight = wholePoints(geometry.bounds.height);
  message.platform = std::string(kDevicePlatform);
  message.expiresAtMs = session_.expiresAtMs();
  session_.sendControl(message.toJson());
}

void PinChallengeGate::handlePinResponse(const control::PinResponse& response) {
  // An answer with no challenge pending, such as a second answer to the same nonce, is ignored and
  // does not reach the store.
  if (!activePinNonce_) return;
  // Each nonce is checked at most once.
  const std::string nonce = *std::exchange(activePinNonce_, std::nullopt);
  const PinVerifyOutcome outcome = store_.verifyScramV2PinResponse(
      nonce, session_.sessionId(), session_.viewerDtlsFp(), session_.hostDtlsFp(), response.proof);

  switch (outcome.kind) {
    case PinVerifyOutcome::Kind::unlocked:
      unlock(response.desktopViewer);
      return;
    case PinVerifyOutcome::Kind::lockedOut:
      return refuse(outcome.remainingSeconds,
                    "보안 PIN 잠금 차단 (" + std::to_string(outcome.remainingSeconds) + "초)");
    case PinVerifyOutcome::Kind::failed:
      break;
  }
  // Another try needs both no lockout and at least one attempt left. The new nonce travels inside
  // the failure message, so the full challenge is not sent again.
  if (outcome.lockoutSeconds < 1 && outcome.attemptsRemaining >= 1) {
    const auto challenge = store_.makePinChallenge();
    if (!challenge) return session_.close(std::string(kCloseReasonNoNewChallenge));
    activePinNonce_ = challenge->nonceBase64;
    control::PinFailed failed;
    failed.attemptsRemaining = outcome.attemptsRemaining;
    failed.nonce = challenge->nonceBase64;
    session_.sendControl(failed.toJson());
    return;
  }
  // The reported wait is at least a minute: a lockout of 0 or 30 seconds is told as 60, one of 300
  // stays 300.
  refuse(std::max(outcome.lockoutSeconds, kMinimumReportedLockoutSec), std::string(kCloseReasonPinFailures));
}

void PinChallengeGate::unlock(bool desktopViewer) {
  // The flag comes first because the session drops input-source and clipboard events while it is
  // still locked, and the components started below may raise them.
  session_.markPinUnlocked();
  SessionEngines& engines = engines_;
  engines.capture->start(kUnlockFps, kUnlockMaxSide, !desktopViewer, engines.displays->activeVirtualDisplayID());
  engines.capture->setUnlocked(true);
  engines.clipboard->start();
  const HostDisplayGeometry geometry = engines.capture->currentGeometry();

  const bool ax = platform_.accessibility().isTrusted();
  const bool sc = platform_.screenCapture().isGranted();
  // The value recorded here is the one the success message carries, read before permission is
  // requested. It has to be set before the periodic check starts, which reports changes against
  // it.
  session_.setReportedAccessibility(ax);
  if (!ax) platform_.accessibility().request();
  if (!sc) platform_.screenCapture().request();
  session_.startPermissionChecks();

  control::PinOk ok;
  ok.platform = std::string(kDevicePlatform);
  ok.logicalWidth = wholePoints(geometry.bounds.width);
  ok.logicalHeight = wholePoints(geometry.bounds.height);
  ok.captureWidth = geometry.captureWidth;
  ok.captureHeight = geometry.captureHeight;
  ok.isKorean = engines.input->refreshCachedInputSourceOnMain();
  ok.accessibilityGranted = ax;
  ok.screenCaptureGranted = sc;
  ok.activePresetId = engines.displays->activePresetId();
  std::vector<control::DisplayPreset> presets;
  for (const HostDisplayPreset& preset : engines.displays->applicablePresets()) {
    presets.push_back({preset.id, preset.title, preset.logicalWidth, preset.logicalHeight, preset.hiDPI});
  }
  ok.presets = std::move(presets);
  ok.expiresAtMs = session_.expiresAtMs();
  session_.sendControl(ok.toJson());
  session_.reportState("🟢 원격 연결 중: " + session_.viewerName());
}

}  // namespace quorvex::host
