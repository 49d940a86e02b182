/*
 * Waits for a browser sign-in by polling with a secret verifier until an answer, a limit or a
 * cancellation ends it. start() enters nextRound(), which checks the limits, waits on a timer and
 * hands the verifier and a Reply to the caller. The Reply leads back to nextRound() or to the end.
 * waitingForReply_ tells whether a poll is out, and over_ makes the end final. Neither is locked,
 * so replies must come on the object's own thread.
 */
#include "web_sign_in_poll.hpp"

#include <QTimer>

#include "common/protocol/base64.hpp"
#include "common/protocol/bytes.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/secure_random.hpp"
#include "common/relay_client/relay_client_log.hpp"

namespace quorvex::relay_client {
namespace rest = protocol::rest;

namespace {

constexpr std::size_t kVerifierBytes = 32;

}  // namespace

// --- the secret pair ---

WebSignInChallenge WebSignInChallenge::create() {
  Bytes random = secureRandomBytes(kVerifierBytes);
  WebSignInChallenge pair(encodeBase64Url(random));
  wipe(random);
  return pair;
}

// challenge_ is computed from the member, not from the moved-from parameter, so verifier_ must
// stay declared first.
WebSignInChallenge::WebSignInChallenge(std::string verifier)
    : verifier_(std::move(verifier)), challenge_(encodeBase64Url(sha256(verifier_))) {}

WebSignInChallenge::WebSignInChallenge(WebSignInChallenge&& other) noexcept
    : verifier_(std::move(other.verifier_)), challenge_(std::move(other.challenge_)) {
  other.verifier_.clear();
}

WebSignInChallenge& WebSignInChallenge::operator=(WebSignInChallenge&& other) noexcept {
  if (this != &other) {
    // Wiped before the move, which could otherwise release the old secret's buffer with its
    // contents intact.
    wipe(verifier_);
    verifier_ = std::move(other.verifier_);
    challenge_ = std::move(other.challenge_);
    other.verifier_.clear();
  }
  return *this;
}

WebSignInChallenge::~WebSignInChallenge() { forget(); }

void WebSignInChallenge::forget() {
  wipe(verifier_);
  challenge_.clear();
}

// --- the caller's reply to one poll ---

void WebSignInPoll::Reply::answered(const rest::AuthPollAnswer& answer) const {
  if (poll_ && poll_->waitingForReply_) poll_->handleAnswer(answer);
}

void WebSignInPoll::Reply::pollAgain() const {
  if (!poll_ || !poll_->waitingForReply_) return;
  // Cleared first, so a second reply does nothing until the next poll is out.
  poll_->waitingForReply_ = false;
  poll_->nextRound();
}

void WebSignInPoll::Reply::abandon() const {
  if (poll_ && poll_->waitingForReply_) poll_->end();
}

// --- the loop ---

void WebSignInPoll::start(WebSignInChallenge challenge, WebSignInPolicy policy, SendPoll sendPoll,
                          std::function<bool()> cancelled, Finished finished, QObject* parent) {
  auto* poll = new WebSignInPoll(std::move(challenge), std::move(policy), std::move(sendPoll), std::move(cancelled),
                                 std::move(finished), parent);
  // The first checks run at once, so `finished` can be called before start() returns, for instance
  // with a deadline of 0 ms.
  poll->nextRound();
}

WebSignInPoll::WebSignInPoll(WebSignInChallenge challenge, WebSignInPolicy policy, SendPoll sendPoll,
                             std::function<bool()> cancelled, Finished finished, QObject* parent)
    : QObject(parent),
      challenge_(std::move(challenge)),
      policy_(std::move(policy)),
      sendPoll_(std::move(sendPoll)),
      cancelled_(std::move(cancelled)),
      finished_(std::move(finished)),
      deadline_(policy_.deadline ? std::chrono::steady_clock::now() + *policy_.deadline
                                 : std::chrono::steady_clock::time_point::max()) {}

WebSignInPoll::~WebSignInPoll() = default;

void WebSignInPoll::nextRound() {
  if (over_) return;
  if (std::chrono::steady_clock::now() >= deadline_) return finish(Outcome::timedOut);
  if (isCancelled()) return finish(Outcome::cancelled);
  // Counts polls already sent: with maxPolls 3, the round after the third reply ends here without
  // another wait.
  if (policy_.maxPolls > 0 && polls_ >= policy_.maxPolls) return finish(Outcome::timedOut);
  QTimer::singleShot(policy_.interval, this, [this] {
    // Asked again after the wait, so a cancelled sign-in does not take a completed session.
    if (isCancelled()) return finish(Outcome::cancelled);
    ++polls_;
    // Set before the call, because a caller may reply from inside sendPoll_, and that reply would
    // otherwise be ignored and the loop would stall.
    waitingForReply_ = true;
    sendPoll_(challenge_.verifier(), Reply(this));
  });
}

void WebSignInPoll::handleAnswer(const rest::AuthPollAnswer& answer) {
  waitingForReply_ = false;
  if (answer.completed() && (answer.signIn || !policy_.completedNeedsSignIn)) return finish(Outcome::completed, answer);
  if (answer.expired()) return finish(Outcome::expired, answer);
  nextRound();
}

void WebSignInPoll::finish(Outcome outcome, const rest::AuthPollAnswer& answer) {
  if (over_) return;
  if (outcome != Outcome::completed) {
    qCDebug(relayLog) << "browser sign-in ended without a session after" << polls_ << "polls";
  }
  // Moved to a local, so the callback outlives this object if it destroys the poll.
  Finished finished = std::move(finished_);
  end();
  if (finished) finished(outcome, answer);
}

void WebSignInPoll::end() {
  over_ = true;
  waitingForReply_ = false;
  challenge_.forget();
  // Deferred, because end() runs inside this object's own methods and possibly inside sendPoll_.
  deleteLater();
}

}  // namespace quorvex::relay_client
