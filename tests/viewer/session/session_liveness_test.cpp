// How a session notices that its host or the path to it is gone: unanswered pings, ICE that
// never connects or drops, the host leaving the relay, and the window closing under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/viewer/session/session_view_model_fixture.hpp"
#include "viewer/app/screens/session/control_ping_liveness.hpp"

namespace quorvex::viewer::testing {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;
using State = webrtc::IceConnectionState;

// Tests the counter alone, without timers or a session. A ping raises the number of unanswered
// pings, a pong sets it back to zero, and at three no further ping is allowed.
TEST(ControlPingLivenessTest, ThreeUnansweredPingsInARowMeanTheHostIsGone) {
  struct Case {
    const char* name;
    std::string events;  // p: a ping goes out, a: a pong comes back
    bool mayPingAfter;
  };
  // In "ppapp" the count runs 1, 2, 0, 1, 2 and stays below three. In "pppa" it reaches three and
  // the late pong takes it back to zero, so the limit is not final for the counter itself.
  const std::vector<Case> cases = {
      {"nothing sent yet", "", true},
      {"every ping answered", "papapapapa", true},
      {"two unanswered", "pp", true},
      {"three unanswered", "ppp", false},
      {"a late pong for an earlier ping counts", "pppa", true},
      {"answered, then three unanswered", "papappp", false},
      {"an answer between unanswered ones restarts the count", "ppapp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlPingLiveness liveness;
    for (char event : c.events) {
      if (event == 'p') {
        // Asked before each ping as the session would do it. A case may therefore not contain a
        // fourth "p" after three unanswered ones.
        ASSERT_TRUE(liveness.mayPing()) << "a ping after the host was given up";
        liveness.pinged();
      } else {
        liveness.answered();
      }
    }
    EXPECT_EQ(liveness.mayPing(), c.mayPingAfter);
  }
}

class SessionLivenessTest : public SessionViewModelTest {};

TEST_F(SessionLivenessTest, PingsGoWhileThePinPadIsUpAndNeedNoAnswer) {
  // Timings have to be in place before open(), so that the session starts with the limit under
  // test.
  timings.unansweredPingLimit = ControlPingLiveness::kDefaultUnansweredLimit;
  open();
  acceptAnswer();
  link_->deliver(challenge());
  // Five pings without a pong are more than the limit allows after unlocking, so a session still
  // alive here shows that the count is not applied before the PIN.
  ASSERT_TRUE(waitUntil([&] { return sentControl("ping").size() >= 5; }, 5s)) << "no pings before the PIN";
  EXPECT_FALSE(sentControl("ping").front().contains("ts"));
  EXPECT_FALSE(leftWith.has_value()) << "unanswered pings before the PIN ended the session: " << leftText();
}

TEST_F(SessionLivenessTest, AHostThatStopsAnsweringPingsEndsTheSession) {
  timings.unansweredPingLimit = ControlPingLiveness::kDefaultUnansweredLimit;
  open();
  unlock();
  // The host answers the first pings, then falls silent.
  ASSERT_TRUE(waitUntil([&] { return !sentControl("ping").empty(); }, 2s));
  link_->deliver(Json{{"type", "pong"}, {"ts", kNow}});
  ASSERT_TRUE(waitUntil([&] { return leftWith.has_value(); }, 5s)) << "the silent host kept the session";
  EXPECT_EQ(leftText(), session_texts::kHostNotAnswering);
  // One answered ping and three unanswered ones make four. More are accepted, because another ping
  // may go out before the pong is delivered.
  EXPECT_GE(sentControl("ping").size(), 4u) << "ended before three pings went unanswered";
  EXPECT_TRUE(link_->closed);
  // The host is given the same text as its reason that the person at the viewer sees.
  EXPECT_EQ(services.sentOfType("rtc_hangup").at(0)["reason"], session_texts::kHostNotAnswering);
}

TEST_F(SessionLivenessTest, IceStatesEndTheSessionWithTheirTexts) {
  struct Case {
    const char* name;
    std::vector<State> states;
    // For a session that should end, this only adds to the time allowed. For one that should go
    // on, it is the full time it must survive.
    std::chrono::milliseconds watchFor;
    const char* expected;  // nullptr: the session goes on
  };
  // The text depends on whether a connection ever existed: before that it is an ICE failure,
  // afterwards a lost network. Failed ends the session at once, while Disconnected gets a grace
  // period in which Connected can still rescue it.
  const std::vector<Case> cases = {
      {"no path at all", {State::Checking}, 1s, session_texts::kIceFailed},
      {"failed before connecting", {State::Checking, State::Failed}, 0ms, session_texts::kIceFailed},
      {"failed after connecting", {State::Connected, State::Failed}, 0ms, session_texts::kNetworkLost},
      {"disconnected for good", {State::Connected, State::Disconnected}, 1s, session_texts::kNetworkLost},
      {"disconnected, then back", {State::Connected, State::Disconnected, State::Connected}, 1s, nullptr},
      {"connected", {State::Checking, State::Connected}, 1s, nullptr},
  };
  // Both limits are well below the 1 s watch time, so a session that goes on has outlived each of
  // them.
  timings.iceConnectTimeout = 300ms;
  timings.networkLossGrace = 200ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's records outlive a session, so the previous case's ending would otherwise count
    // for this one.
    leftWith.reset();
    services.sent.clear();
    open();
    // The session is left locked: ICE states must end it whether or not a PIN was entered.
    acceptAnswer();
    for (State state : c.states) emit link_->iceConnectionStateChanged(state);
    if (c.expected == nullptr) {
      runEventsFor(c.watchFor);
      EXPECT_FALSE(leftWith.has_value()) << leftText();
    } else {
      EXPECT_TRUE(waitUntil([&] { return leftWith.has_value(); }, c.watchFor + 2s));
      EXPECT_EQ(leftText(), c.expected);
      EXPECT_TRUE(link_->closed);
    }
    close();
  }
}

TEST_F(SessionLivenessTest, TheHostLeavingTheRelayEndsTheSession) {
  struct Case {
    const char* name;
    Json onlineDeviceIds;
    const char* expected;  // nullptr: the session goes on
  };
  // Only the absence of this session's own host matters. Another device being online neither keeps
  // the session nor ends it.
  const std::vector<Case> cases = {
      {"host still online", Json::array({kHostId, "dev_other"}), nullptr},
      {"host gone", Json::array({"dev_other"}), session_texts::kHostOffline},
      {"nobody online", Json::array(), session_texts::kHostOffline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leftWith.reset();
    open();
    unlock();
    // Presence comes from the relay through services, not over the link. The result is checked
    // without waiting, so the session has to react while the message is delivered.
    services.deliver(Json{{"type", "presence_update"}, {"onlineDeviceIds", c.onlineDeviceIds}});
    if (c.expected == nullptr) {
      EXPECT_FALSE(leftWith.has_value()) << leftText();
    } else {
      EXPECT_EQ(leftText(), c.expected);
    }
    close();
  }
}

TEST_F(SessionLivenessTest, ASessionGoingWithItsWindowHangsUpOnce) {
  open();
  unlock();
  close();  // the window closed: the screen and its session go without hangupAndPop
  const auto hangups = services.sentOfType("rtc_hangup");
  ASSERT_EQ(hangups.size(), 1u) << "the host was not told";
  EXPECT_EQ(hangups.front()["reason"], "user_exit");

  // Cleared so that the count below covers the second session alone.
  services.sent.clear();
  open();
  vm().hangupAndPop();
  close();
  // The explicit hangup sends the one message, and the teardown that follows must notice this and
  // add none. This session was never unlocked, so hanging up does not depend on the PIN.
  EXPECT_EQ(services.sentOfType("rtc_hangup").size(), 1u) << "a session that hung up hangs up again";
}

}  // namespace
}  // namespace quorvex::viewer::testing
