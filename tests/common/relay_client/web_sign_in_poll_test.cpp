/*
 * Drives WebSignInPoll through scripted relay answers and checks how a sign-in ends and how many
 * polls it took. ScriptedPolls hands start() three callbacks: one answers a poll and notes the
 * verifier it carried, one reports whether the user cancelled, and one stores the outcome. The
 * tests then wait with waitUntil until an outcome shows up, so the result fields must not be read
 * before that wait succeeds. The last test passes its own callbacks, because it abandons the poll
 * and answers it late.
 */
#include "common/relay_client/web_sign_in_poll.hpp"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <deque>

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "tests/fixtures/qt_wait.hpp"

namespace quorvex::relay_client {
namespace {

using namespace std::chrono_literals;
namespace rest = protocol::rest;
using Outcome = WebSignInPoll::Outcome;
using quorvex::testing::waitUntil;

rest::AuthPollAnswer status(const char* value) { return rest::AuthPollAnswer{value, std::nullopt}; }

rest::AuthPollAnswer completedWithSession() {
  return rest::AuthPollAnswer{"COMPLETED", rest::SignInAnswer{"qxa_t", rest::AccountSummary{"acct-1", {}, {}}}};
}

// A relay that answers each poll from a script; after the script it keeps saying PENDING.
struct ScriptedPolls {
  std::deque<rest::AuthPollAnswer> answers;
  std::vector<std::string> verifiers;
  std::optional<Outcome> outcome;
  std::optional<rest::AuthPollAnswer> completing;
  bool cancelled = false;
  // Declared last, so it is destroyed first: a poll still parented to it goes away while the
  // fields its callbacks write to exist.
  QObject owner;

  void start(WebSignInChallenge pair, WebSignInPolicy policy) {
    // The callbacks capture this, so the struct has to stay where it is for as long as the poll
    // runs.
    WebSignInPoll::start(
        std::move(pair), policy,
        [this](const std::string& verifier, WebSignInPoll::Reply reply) {
          verifiers.push_back(verifier);
          // The conditional yields a copy, so popping the front on the next line does not pull the
          // answer from under the reply.
          rest::AuthPollAnswer next = answers.empty() ? status("PENDING") : answers.front();
          if (!answers.empty()) answers.pop_front();
          reply.answered(next);
        },
        [this] { return cancelled; },
        [this](Outcome result, const rest::AuthPollAnswer& answer) {
          outcome = result;
          completing = answer;
        },
        &owner);
  }
};

WebSignInPolicy quickPolicy() {
  WebSignInPolicy policy;
  // A few milliseconds and five polls keep a case that runs to its limit short, about 25 ms of
  // waiting.
  policy.interval = 5ms;
  policy.maxPolls = 5;
  return policy;
}

TEST(WebSignInPoll, EndsByTheRelaysStatusOrItsOwnLimits) {
  struct Case {
    const char* what;
    std::vector<rest::AuthPollAnswer> answers;
    bool completedNeedsSignIn;
    Outcome expected;
    std::size_t polls;
  };
  // PENDING and WAITING both keep the poll going. In the fourth case the lone COMPLETED carries no
  // session, so it counts as one more unfinished poll; four PENDING answers follow and the fifth
  // poll reaches maxPolls. With completedNeedsSignIn false the same answer ends it at the first
  // poll.
  const std::vector<Case> cases = {
      {"completes", {status("PENDING"), completedWithSession()}, true, Outcome::completed, 2},
      {"expires", {status("WAITING"), status("EXPIRED")}, true, Outcome::expired, 2},
      {"no status reads as expired", {rest::AuthPollAnswer{}}, true, Outcome::expired, 1},
      {"completed without a session is polled again", {status("COMPLETED")}, true, Outcome::timedOut, 5},
      {"completed without a session is handed on", {status("COMPLETED")}, false, Outcome::completed, 1},
      {"runs out of polls", {}, true, Outcome::timedOut, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPolls relay;
    relay.answers.assign(c.answers.begin(), c.answers.end());
    WebSignInPolicy policy = quickPolicy();
    policy.completedNeedsSignIn = c.completedNeedsSignIn;
    relay.start(WebSignInChallenge::create(), policy);
    ASSERT_TRUE(waitUntil([&] { return relay.outcome.has_value(); }));
    EXPECT_EQ(*relay.outcome, c.expected);
    EXPECT_EQ(relay.verifiers.size(), c.polls);
    // Only here does the answer hold a session; the case that hands on a bare COMPLETED has an
    // empty signIn, which must not be dereferenced.
    if (c.expected == Outcome::completed && c.completedNeedsSignIn) {
      EXPECT_EQ(relay.completing->signIn->accessToken, "qxa_t");
    }
  }
}

TEST(WebSignInPoll, GivesUpAtItsDeadlineBeforeAnotherPoll) {
  ScriptedPolls relay;
  WebSignInPolicy policy = quickPolicy();
  policy.maxPolls = 0;
  // A deadline of zero has passed before the first interval is over, so the verifier list has to
  // stay empty.
  policy.deadline = 0ms;
  relay.start(WebSignInChallenge::create(), policy);
  ASSERT_TRUE(waitUntil([&] { return relay.outcome.has_value(); }));
  EXPECT_EQ(*relay.outcome, Outcome::timedOut);
  EXPECT_TRUE(relay.verifiers.empty());
}

TEST(WebSignInPoll, ACancelBeforeOrDuringTheWaitSendsNoFurtherPoll) {
  ScriptedPolls before;
  before.cancelled = true;
  before.start(WebSignInChallenge::create(), quickPolicy());
  ASSERT_TRUE(waitUntil([&] { return before.outcome.has_value(); }));
  EXPECT_EQ(*before.outcome, Outcome::cancelled);
  EXPECT_TRUE(before.verifiers.empty());

  ScriptedPolls during;
  WebSignInPolicy policy = quickPolicy();
  policy.interval = 200ms;
  during.start(WebSignInChallenge::create(), policy);
  // This works because start() does not poll at once: the first poll also waits an interval, and
  // the flag is looked at again after it.
  during.cancelled = true;  // while the first wait runs
  ASSERT_TRUE(waitUntil([&] { return during.outcome.has_value(); }));
  EXPECT_EQ(*during.outcome, Outcome::cancelled);
  EXPECT_TRUE(during.verifiers.empty()) << "a cancelled sign-in must not collect a completed session";
}

TEST(WebSignInPoll, PollsWithTheVerifierOfTheChallengeAndForgetsItWhenAbandoned) {
  WebSignInChallenge pair = WebSignInChallenge::create();
  // Copied before the pair is moved into start(), since the later comparison needs it.
  const std::string verifier = pair.verifier();
  // 43 characters is what 32 bytes take in unpadded Base64url: 256 bits at 6 per character,
  // rounded up.
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(pair.challenge(), encodeBase64Url(sha256(verifier)));

  QObject owner;
  // A copy of the reply that outlives the poll, used to answer after it is gone.
  std::optional<WebSignInPoll::Reply> keptReply;
  std::vector<std::string> sent;
  bool finished = false;
  WebSignInPoll::start(
      std::move(pair), quickPolicy(),
      [&](const std::string& polledWith, WebSignInPoll::Reply reply) {
        sent.push_back(polledWith);
        keptReply = reply;
        reply.abandon();  // the caller's own failure ends it
      },
      {}, [&](Outcome, const rest::AuthPollAnswer&) { finished = true; }, &owner);
  // The check on sent keeps an owner without children from passing before the poll was even made.
  ASSERT_TRUE(waitUntil([&] { return !sent.empty() && owner.children().isEmpty(); })) << "an abandoned poll goes away";
  EXPECT_EQ(sent, std::vector<std::string>{verifier});
  keptReply->answered(completedWithSession());
  keptReply->pollAgain();
  EXPECT_FALSE(finished) << "an abandoned poll reports nothing, even to a late reply";
}

}  // namespace
}  // namespace quorvex::relay_client
