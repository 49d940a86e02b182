#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/protocol/messages/rest_messages.hpp"

namespace quorvex::relay_client {

// The secret pair of one browser sign-in, in the manner of a PKCE proof: the relay's page
// learns only the challenge, and the relay releases the token only to whoever shows the
// verifier. The verifier is wiped when the pair goes.
class WebSignInChallenge {
 public:
  // 32 random bytes as the verifier; the challenge is SHA-256 of its text. Both in URL-safe
  // Base64 without padding (43 characters).
  static WebSignInChallenge create();

  WebSignInChallenge(WebSignInChallenge&& other) noexcept;
  WebSignInChallenge& operator=(WebSignInChallenge&& other) noexcept;
  WebSignInChallenge(const WebSignInChallenge&) = delete;
  WebSignInChallenge& operator=(const WebSignInChallenge&) = delete;
  ~WebSignInChallenge();

  // A pair around a verifier made elsewhere; the challenge is computed from it.
  explicit WebSignInChallenge(std::string verifier);

  const std::string& verifier() const { return verifier_; }
  const std::string& challenge() const { return challenge_; }

  // Wipes the verifier now rather than when the pair goes.
  void forget();

 private:
  std::string verifier_;
  std::string challenge_;
};

// How a program polls: the pause before every poll, and when it gives up.
struct WebSignInPolicy {
  std::chrono::milliseconds interval{1'500};
  int maxPolls = 0;  // 0: no cap
  std::optional<std::chrono::milliseconds> deadline;
  // Whether a "COMPLETED" answer without a usable sign-in is polled again (rather than
  // handed on as completed).
  bool completedNeedsSignIn = true;
};

// One browser sign-in's wait for the relay: wait, poll with the verifier, read the status,
// until the sign-in completed, expired, ran out of polls or time, or was cancelled. The
// verifier lives only here and is wiped when the poll ends. How one poll is sent, and which
// failures of it end the sign-in, is the caller's: it answers each poll through a Reply.
// Deletes itself when it is over; dies with its parent without a word.
class WebSignInPoll : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { completed, expired, timedOut, cancelled };

  // The caller's answer to one poll; copies may outlive the poll and then do nothing.
  class Reply {
   public:
    explicit Reply(WebSignInPoll* poll) : poll_(poll) {}
    // The relay's answer: completed, expired, or wait and poll again.
    void answered(const protocol::rest::AuthPollAnswer& answer) const;
    // No answer this time, but the sign-in goes on: wait and poll again.
    void pollAgain() const;
    // The sign-in ends here without an outcome; the caller reports its own failure.
    void abandon() const;

   private:
    QPointer<WebSignInPoll> poll_;
  };

  using SendPoll = std::function<void(const std::string& verifier, Reply reply)>;
  using Finished = std::function<void(Outcome outcome, const protocol::rest::AuthPollAnswer& answer)>;

  // Starts polling. `cancelled` is asked before and after every wait; `finished` gets the
  // outcome (with the completing answer) unless the caller abandoned the poll.
  static void start(WebSignInChallenge challenge, WebSignInPolicy policy, SendPoll sendPoll,
                    std::function<bool()> cancelled, Finished finished, QObject* parent);

  ~WebSignInPoll() override;

 private:
  WebSignInPoll(WebSignInChallenge challenge, WebSignInPolicy policy, SendPoll sendPoll,
                std::function<bool()> cancelled, Finished finished, QObject* parent);

  void nextRound();
  void handleAnswer(const protocol::rest::AuthPollAnswer& answer);
  void finish(Outcome outcome, const protocol::rest::AuthPollAnswer& answer = {});
  void end();
  bool isCancelled() const { return cancelled_ && cancelled_(); }

  WebSignInChallenge challenge_;
  WebSignInPolicy policy_;
  SendPoll sendPoll_;
  std::function<bool()> cancelled_;
  Finished finished_;
  std::chrono::steady_clock::time_point deadline_;
  int polls_ = 0;
  bool waitingForReply_ = false;
  bool over_ = false;
};

}  // namespace quorvex::relay_client
