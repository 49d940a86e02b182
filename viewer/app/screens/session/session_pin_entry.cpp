#include "viewer/app/screens/session/session_pin_entry.hpp"

#include <QPointer>
#include <algorithm>

#include "viewer/app/screens/session/session_texts.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;
namespace texts = session_texts;

SessionPinEntry::SessionPinEntry(SendControl sendControl, std::function<std::int64_t()> nowMs, QObject* parent)
    : QObject(parent), sendControl_(std::move(sendControl)), nowMs_(std::move(nowMs)) {}

std::optional<std::int64_t> SessionPinEntry::lockoutRemainingSec() const {
  if (!lockoutEndsMs_) return std::nullopt;
  return std::max<std::int64_t>(0, (*lockoutEndsMs_ - nowMs_() + 999) / 1000);
}

void SessionPinEntry::tapDigit(int digit) {
  if (closed_ || accepted_ || lockoutEndsMs_ || digit < 0 || digit > 9 || digits_.size() >= kPinLength) return;
  digits_.push_back(char('0' + digit));
  emit changed();
  if (digits_.size() == kPinLength) submit();
}

void SessionPinEntry::backspace() {
  if (closed_ || digits_.empty()) return;
  digits_.pop_back();
  emit changed();
}

void SessionPinEntry::padAction(const std::string& action) {
  if (closed_ || !visible_ || accepted_) return;
  if (action == "backspace") return backspace();
  if (action == "escape") return emit cancelled();
  if (action.size() == 1 && action[0] >= '0' && action[0] <= '9') tapDigit(action[0] - '0');
}

void SessionPinEntry::submit() {
  if (closed_ || !challenge_ || digits_.size() != kPinLength || binding_.viewerDtlsFp.empty() ||
      binding_.hostDtlsFp.empty()) {
    return;
  }
  // One proof at a time: the PBKDF2 runs off the event loop and the digits stay until
  // the host answers.
  if (proofInFlight_) return;
  const control::PinChallenge& challenge = *challenge_;
  const std::int64_t iterations = challenge.iterationsOrDefault();
  // Refused here already so an absurd count never reaches the worker thread.
  if (iterations < kMinIterations || iterations > kMaxIterations) {
    return emit ended(QString::fromUtf8(texts::kPinParametersRefused));
  }
  proofInFlight_ = true;
  QPointer<SessionPinEntry> self(this);
  ViewerCryptoIdentity::computeScramV2PinProofAsync(
      this, binding_.hostDtlsFp, iterations, challenge.nonce.value_or(""), challenge.salt.value_or(""),
      binding_.sessionId, digits_, binding_.viewerDtlsFp, [self](Result<std::string> proof) {
        if (!self) return;
        self->proofInFlight_ = false;
        if (self->closed_) return;
        if (!proof) return emit self->ended(QString::fromUtf8(texts::kPinParametersRefused));
        control::PinResponse response;
        response.scheme = std::string(control::kScramScheme);
        response.proof = proof.value();
        response.desktopViewer = true;
        self->sendControl_(response.toJson());
      });
}

void SessionPinEntry::challenged(const control::PinChallenge& challenge, PinBinding binding) {
  challenge_ = challenge;
  binding_ = std::move(binding);
  visible_ = true;
  digits_.clear();
  emit changed();
  emit focusRequested();
}

void SessionPinEntry::accepted() {
  accepted_ = true;
  visible_ = false;
  emit changed();
}

void SessionPinEntry::refused(const control::PinFailed& failed) {
  emit shakeRequested();
  constexpr std::int64_t kLimit = 1'000'000;
  attemptsRemaining_ = int(std::clamp<std::int64_t>(failed.attemptsRemaining, -kLimit, kLimit));
  digits_.clear();
  if (failed.nonce && !failed.nonce->empty() && challenge_) challenge_->nonce = *failed.nonce;
  const std::int64_t lockedSec = std::min<std::int64_t>(failed.lockedRemainingSec.value_or(0), kLimit);
  if (lockedSec > 0) {
    // The pad stays and counts the lock-out down, so the user sees how long it holds
    // instead of a notice that is gone in seconds.
    lockoutEndsMs_ = nowMs_() + lockedSec * 1000;
    emit lockedOutFor(lockedSec);
    emit changed();
    return;
  }
  if (attemptsRemaining_ < 1) return emit ended(QString::fromUtf8(texts::kPinAttemptsExhausted));
  emit changed();
}

void SessionPinEntry::tick() {
  if (!closed_) emit changed();
}

}  // namespace quorvex::viewer
