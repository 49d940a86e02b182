/*
 * Drives the viewer's side of a remote session through its whole life, from the signed offer over
 * the host's answer and the PIN exchange to the hang-up. A test calls open() first and then either
 * walks through acceptAnswer(), challenge() and typePin() or takes unlock() straight to the
 * unlocked state. Relay messages go in through services.deliver and come back out of sentOfType;
 * control-channel messages use link_->deliver and sentControl. leftWith records how the session
 * ended and now is a clock the test moves by hand, so tests that open several sessions reset the
 * former and close() between rows. Results that arrive later are awaited with waitUntil, while the
 * absence of a result is checked after the step that could have caused it.
 */
#include "viewer/app/screens/session/remote_session_view_model.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/viewer/session/session_view_model_fixture.hpp"
#include "viewer/app/screens/session/pin_entry_panel.hpp"
#include "viewer/app/screens/session/session_menus.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer::testing {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::waitUntil;

// ---- offer ----

TEST_F(SessionViewModelTest, OfferIsSignedForTheGrantAndSentToTheHost) {
  open();
  ASSERT_EQ(services.sentOfType("rtc_offer").size(), 1u);
  const Json offer = services.sentOfType("rtc_offer").front();
  EXPECT_EQ(offer["targetHostId"], kHostId);
  EXPECT_EQ(offer["grantToken"], "token-1");
  // The grant's id doubles as the session id, which is why the signed statement below takes
  // kGrantId twice.
  EXPECT_EQ(offer["sessionId"], kGrantId);
  EXPECT_EQ(offer["dtlsSignature"], "signature-of-viewer");
  EXPECT_EQ(offer["sdp"]["type"], "offer");
  EXPECT_EQ(offer["sdp"]["sdp"], link_->offer);
  // Exactly one text is signed. A second signature would mean that the offer was built twice or
  // that something else was signed along with it.
  ASSERT_EQ(services.signedTexts.size(), 1u);
  EXPECT_EQ(services.signedTexts.front(), dtlsOfferStatement(kGrantId, kGrantId, kHostId, "viewer-1", localFp()));
  EXPECT_EQ(vm().connection().connectStep(), 1);
  // Ten minutes come from the approval that open() uses by default; an approval without a duration
  // gives 3600 instead, as the next test shows.
  EXPECT_EQ(vm().remainingSec(), 600);
}

TEST_F(SessionViewModelTest, WithoutAGrantIdTheSessionIdIsMadeFromTheClockAndUsedTwice) {
  // This approval names neither a grant nor a duration nor a token, so each of the fallbacks below
  // is reached.
  open(Json{{"requestId", "req-1"}});
  // The id is derived from the fixed clock, which makes it predictable here. It stands in both id
  // places of the signed statement, so session and grant cannot drift apart when the relay names
  // no grant.
  const std::string expected = "sess_" + std::to_string(kNow);
  EXPECT_EQ(vm().connection().sessionId(), expected);
  ASSERT_EQ(services.signedTexts.size(), 1u);
  EXPECT_EQ(services.signedTexts.front(), dtlsOfferStatement(expected, expected, kHostId, "viewer-1", localFp()));
  EXPECT_TRUE(services.sentOfType("rtc_offer").front()["grantToken"].is_null());
  EXPECT_EQ(vm().remainingSec(), 3600);
}

TEST_F(SessionViewModelTest, IceServersComeFromTheApprovalWithTheirCredentialsOrTheDefaults) {
  // The first server has no username or credential and must read as empty strings, not fail. The
  // second keeps its two URLs together in one entry, because both share the same login.
  open(Json{{"iceServers", Json::array({{{"urls", {"stun:127.0.0.1:9"}}},
                                        {{"urls", {"turn:127.0.0.1:10?transport=udp", "turn:127.0.0.1:10?transport=tcp"}},
                                         {"username", "1700000000:viewer-1"},
                                         {"credential", "c2VjcmV0"}}})}});
  ASSERT_EQ(link_->iceServers.size(), 2u);
  EXPECT_EQ(link_->iceServers[0].urls, (std::vector<std::string>{"stun:127.0.0.1:9"}));
  EXPECT_EQ(link_->iceServers[0].username, "");
  EXPECT_EQ(link_->iceServers[1].urls,
            (std::vector<std::string>{"turn:127.0.0.1:10?transport=udp", "turn:127.0.0.1:10?transport=tcp"}));
  EXPECT_EQ(link_->iceServers[1].username, "1700000000:viewer-1");
  EXPECT_EQ(link_->iceServers[1].credential, "c2VjcmV0");
  // The first session has to be closed before the next open(), after which link_ stands for the
  // new session's link.
  close();
  open(Json::object());
  // With no servers in the approval the defaults arrive as one entry holding the whole URL list,
  // not as one entry per URL.
  ASSERT_EQ(link_->iceServers.size(), 1u);
  EXPECT_EQ(link_->iceServers[0].urls, services.defaultStunUrls());
}

// The socket's "2fa_approved" is handed on as the catalogue read it; the status poll's answer
// is read from its JSON. Both give the session the same approval.
TEST(SessionApprovalReading, TheSocketsApprovalReadsAsThePollsAnswer) {
  protocol::signaling::TwoFactorApproved approved;
  approved.requestId = "req-1";
  approved.grantToken = "token-1";
  approved.grantId = "grant-1";
  // The half second tells two readings apart: durationSec keeps 600.5, while the countdown starts
  // from the whole number 600.
  approved.durationSec = 600.5;
  approved.expiresAt = "2026-05-01T12:00:00.250Z";
  approved.iceServers = std::vector<protocol::signaling::IceServer>{
      {{"stun:127.0.0.1:9"}, std::nullopt, std::nullopt},
      {{"turn:127.0.0.1:10?transport=udp"}, std::string("1700000000:viewer-1"), std::string("c2VjcmV0")}};
  approved.host = protocol::signaling::ApprovedHostKeys{std::string("cHVibGlj"), std::string("ab12")};
  // The JSON form is made from the typed one, so both readings start from the same values. A field
  // that toJson() writes under one key and fromJson() looks up under another shows as a failure of
  // the second form only, and the label in each message says which form it was.
  for (const auto& [form, reading] :
       {std::pair{"typed", SessionApproval::from(approved)},
        std::pair{"from the poll's JSON", SessionApproval::fromJson(approved.toJson())}}) {
    EXPECT_EQ(reading.grantId, "grant-1") << form;
    EXPECT_EQ(reading.grantToken, "token-1") << form;
    EXPECT_EQ(reading.durationSec, 600.5) << form;
    EXPECT_EQ(reading.initialRemainingSec(), 600) << form;
    EXPECT_EQ(reading.expiresAtMs, parseIsoDateTimeMs("2026-05-01T12:00:00.250Z")) << form;
    // These two checks must stop the test, since the lines after them dereference the optional and
    // index its second entry.
    ASSERT_TRUE(reading.iceServers.has_value()) << form;
    ASSERT_EQ(reading.iceServers->size(), 2u) << form;
    EXPECT_EQ((*reading.iceServers)[0].urls, std::vector<std::string>{"stun:127.0.0.1:9"}) << form;
    EXPECT_EQ((*reading.iceServers)[0].username, "") << form;
    EXPECT_EQ((*reading.iceServers)[1].username, "1700000000:viewer-1") << form;
    EXPECT_EQ((*reading.iceServers)[1].credential, "c2VjcmV0") << form;
    EXPECT_EQ(reading.hostPublicKey, "cHVibGlj") << form;
    EXPECT_EQ(reading.hostKeyFingerprint, "ab12") << form;
  }
}

TEST_F(SessionViewModelTest, NoFingerprintOrNoDeviceIdEndsTheSessionBeforeAnyOffer) {
  // Without a device id the signed statement cannot name the viewer, so the session ends with the
  // same text as for a missing fingerprint.
  services.deviceId.reset();
  open();
  EXPECT_EQ(leftText(), session_texts::kNoLocalFingerprint);
  EXPECT_TRUE(services.sentOfType("rtc_offer").empty());
  // The host is told even though it was sent no offer, and the reason it gets is the text the user
  // sees.
  const Json hangup = services.sentOfType("rtc_hangup").at(0);
  EXPECT_EQ(hangup["reason"], session_texts::kNoLocalFingerprint);
  EXPECT_EQ(hangup["targetDeviceId"], kHostId);
}

// ---- the host's answer ----

TEST_F(SessionViewModelTest, AnswerIsVerifiedBeforeItIsApplied) {
  // A second key pair, valid in itself but not the host's, for the row in which only the signer is
  // wrong.
  const TestHostKey other;
  struct Case {
    const char* name;
    // Runs on a well-formed answer after open(), so a row can read the id of the session that is
    // open at that moment.
    std::function<void(Json&)> change;
    // The host's key may come from the host entry or from the approval. This flag and approvalHost
    // switch the two sources separately, so that each can be missing on its own.
    bool hostEntryHasKey;
    Json approvalHost;
    const char* expected;  // nullptr: accepted
  };
  // A present hostDtlsFp has to match the fingerprint in the SDP, but leaving it out is accepted,
  // because the signature already covers the SDP's fingerprint. A missing signature is refused
  // with the same text as a wrong one.
  const std::vector<Case> cases = {
      {"signed by the host", [](Json&) {}, true, nullptr, nullptr},
      {"host entry without key, approval names it",
       [](Json&) {}, false, Json{{"publicKey", hostKey.publicKeyText()}, {"keyFingerprint", hostKey.fingerprint()}},
       nullptr},
      {"no key anywhere", [](Json&) {}, false, nullptr, session_texts::kAnswerFingerprintRejected},
      {"hostDtlsFp differs from the SDP",
       [](Json& a) { a["hostDtlsFp"] = "sha-256 00"; }, true, nullptr, session_texts::kAnswerFingerprintRejected},
      {"no fingerprint in the SDP",
       [](Json& a) { a["sdp"]["sdp"] = FakePeerLink::offerSdp("a=setup:active"); }, true, nullptr,
       session_texts::kAnswerFingerprintRejected},
      {"no hostDtlsFp at all is fine", [](Json& a) { a.erase("hostDtlsFp"); }, true, nullptr, nullptr},
      {"signed by another key",
       [&other, this](Json& a) {
         // The statement is the correct one for this session, so the key is the sole reason for
         // the refusal.
         a["dtlsSignature"] =
             other.sign(dtlsAnswerStatement(vm().connection().sessionId(), kHostId, "viewer-1", localFp(), answerFp()));
       },
       true, nullptr, session_texts::kAnswerSignatureRejected},
      {"signature over another session",
       [this](Json& a) {
         // Here the key is right and the statement names another session, which shows that a
         // signature made for one session does not serve a second one.
         a["dtlsSignature"] = hostKey.sign(dtlsAnswerStatement("other", kHostId, "viewer-1", localFp(), answerFp()));
       },
       true, nullptr, session_texts::kAnswerSignatureRejected},
      {"no signature", [](Json& a) { a.erase("dtlsSignature"); }, true, nullptr,
       session_texts::kAnswerSignatureRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, and an ending left over from the previous row would be taken for
    // this one's.
    leftWith.reset();
    // Has to be set before open(), which starts the session for this host. Empty strings stand for
    // a host entry without a key.
    host.publicKey = c.hostEntryHasKey ? hostKey.publicKeyText() : "";
    host.keyFingerprint = c.hostEntryHasKey ? hostKey.fingerprint() : "";
    Json approval = approvalWithGrant();
    if (!c.approvalHost.is_null()) approval["host"] = c.approvalHost;
    open(approval);
    Json message = answer(hostKey);
    c.change(message);
    services.deliver(message);
    // An accepted answer raises the step from 1 to 2 and reaches the link once. A refused one must
    // not reach the link at all, and the link is closed.
    if (c.expected == nullptr) {
      EXPECT_FALSE(leftWith.has_value()) << leftText();
      EXPECT_EQ(vm().connection().connectStep(), 2);
      EXPECT_EQ(vm().connection().statusText().toStdString(), session_texts::kAnswerVerified);
      EXPECT_EQ(vm().connection().hostDtlsFp(), answerFp());
      ASSERT_EQ(link_->appliedAnswers.size(), 1u);
      EXPECT_EQ(link_->appliedAnswers.front().type, "answer");
    } else {
      EXPECT_EQ(leftText(), c.expected);
      EXPECT_TRUE(link_->appliedAnswers.empty()) << "an unverified answer was applied";
      EXPECT_TRUE(link_->closed);
    }
    close();
  }
}

TEST_F(SessionViewModelTest, AnswersOfOtherSessionsOrSendersAreIgnored) {
  open();
  // Both answers are built by the same helper as an accepted one, so only the changed address
  // field can make the session pass them over.
  Json otherSession = answer(hostKey);
  otherSession["sessionId"] = "another";
  Json otherHost = answer(hostKey);
  otherHost["fromHostId"] = "host-2";
  services.deliver(otherSession);
  services.deliver(otherHost);
  // Ignoring means neither progress nor an ending: the step stays where the offer left it, and a
  // stray message cannot bring down a running session.
  EXPECT_EQ(vm().connection().connectStep(), 1);
  EXPECT_FALSE(leftWith.has_value());
  EXPECT_TRUE(link_->appliedAnswers.empty());
}

// ---- the relay's other session messages ----

TEST_F(SessionViewModelTest, RelayMessagesEndTheSessionWithTheirTexts) {
  struct Case {
    const char* name;
    Json message;  // "SESSION" stands for this session's id
    const char* expected;  // nullptr: ignored
  };
  // A text sent by the relay is shown in place of the built-in one. A hang-up counts as the host's
  // when it names no sender, but is ignored when it names another device or another session. The
  // reason host_busy has its own text; the reason x falls back to the general one.
  const std::vector<Case> cases = {
      {"host offline with text", {{"type", "host_offline"}, {"error", "꺼져 있음"}}, "꺼져 있음"},
      {"host offline", {{"type", "host_offline"}}, session_texts::kHostOffline},
      {"busy", {{"type", "rtc_hangup"}, {"sessionId", "SESSION"}, {"fromDeviceId", kHostId}, {"reason", "host_busy"}},
       session_texts::kHostBusy},
      {"hung up", {{"type", "rtc_hangup"}, {"sessionId", "SESSION"}, {"fromDeviceId", kHostId}, {"reason", "x"}},
       session_texts::kHostHungUp},
      {"hung up without sender", {{"type", "rtc_hangup"}, {"sessionId", "SESSION"}}, session_texts::kHostHungUp},
      {"hang-up from another device", {{"type", "rtc_hangup"}, {"sessionId", "SESSION"}, {"fromDeviceId", "x"}},
       nullptr},
      {"hang-up of another session", {{"type", "rtc_hangup"}, {"sessionId", "other"}}, nullptr},
      {"relay error with text", {{"type", "error"}, {"error", "grant used"}}, "grant used"},
      {"relay error", {{"type", "error"}}, session_texts::kRelayError},
      {"unknown type", {{"type", "presence_update"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leftWith.reset();
    // The rows below expect exactly one hang-up, and those of earlier rows would be counted too.
    services.sent.clear();
    open();
    Json message = c.message;
    // The table is built before any session is open, so the real id can be filled in only now. The
    // default value keeps messages without a sessionId as they are.
    if (message.value("sessionId", "") == "SESSION") message["sessionId"] = vm().connection().sessionId();
    services.deliver(message);
    if (c.expected == nullptr) {
      EXPECT_FALSE(leftWith.has_value()) << leftText();
    } else {
      EXPECT_EQ(leftText(), c.expected);
      // The viewer answers with its own hang-up even when the host or the relay ended the session,
      // and gives the displayed text as the reason.
      ASSERT_EQ(services.sentOfType("rtc_hangup").size(), 1u);
      EXPECT_EQ(services.sentOfType("rtc_hangup").front()["reason"], c.expected);
    }
    close();
  }
}

TEST_F(SessionViewModelTest, CandidatesFlowBothWays) {
  open();
  std::string longest(4096, 'a');
  // The prefix is ten characters long and replaces ten, so the text stays at exactly 4096, the
  // longest that is taken.
  longest.replace(0, 10, "candidate:");
  const auto deliver = [&](const std::string& text, Json sender = kHostId) {
    services.deliver(Json{{"type", "rtc_ice"},
                          {"sessionId", vm().connection().sessionId()},
                          {"fromDeviceId", sender},
                          {"candidate", {{"candidate", text}, {"sdpMid", "0"}}}});
  };
  // Of the four, the first is kept. The others fail one rule each: 4097 characters is one too
  // many, an empty text is dropped, and the last comes from a sender that is not the host.
  deliver(longest);
  deliver(longest + "b");
  deliver("");
  deliver("candidate:1 1 UDP 1 127.0.0.1 9 typ host", "host-2");
  ASSERT_EQ(link_->remoteCandidates.size(), 1u) << "only the 4096-character candidate of the host is added";
  // The message carried no sdpMLineIndex, so 0 is the value used when it is missing.
  EXPECT_EQ(link_->remoteCandidates.front().sdpMLineIndex, 0);
  EXPECT_EQ(link_->remoteCandidates.front().sdpMid, "0");

  // Stands in for the link finding a candidate of its own. It has to go out with the session id
  // and the host as target, and with all three candidate fields unchanged.
  emit link_->localCandidateFound(webrtc::IceCandidate{"candidate:2 1 UDP 2 127.0.0.1 7 typ host", "video0", 0});
  const auto sent = services.sentOfType("rtc_ice");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front()["targetDeviceId"], kHostId);
  EXPECT_EQ(sent.front()["sessionId"], vm().connection().sessionId());
  EXPECT_EQ(sent.front()["candidate"]["candidate"], "candidate:2 1 UDP 2 127.0.0.1 7 typ host");
  EXPECT_EQ(sent.front()["candidate"]["sdpMid"], "video0");
  EXPECT_EQ(sent.front()["candidate"]["sdpMLineIndex"], 0);
}

TEST_F(SessionViewModelTest, IceStatesRaiseTheStepOrEndTheSession) {
  open();
  acceptAnswer();
  emit link_->iceConnectionStateChanged(webrtc::IceConnectionState::Checking);
  // Checking leaves the step at 2, where the verified answer put it; a working path is what raises
  // it to 3.
  EXPECT_EQ(vm().connection().connectStep(), 2);
  emit link_->iceConnectionStateChanged(webrtc::IceConnectionState::Connected);
  EXPECT_EQ(vm().connection().connectStep(), 3);
  EXPECT_EQ(vm().connection().statusText().toStdString(), session_texts::kIceConnected);
  // ICE can recover from Disconnected by itself, so ending here would cut sessions over a short
  // drop.
  emit link_->iceConnectionStateChanged(webrtc::IceConnectionState::Disconnected);
  EXPECT_FALSE(leftWith.has_value()) << "a disconnected state ends nothing at once";
  emit link_->iceConnectionStateChanged(webrtc::IceConnectionState::Failed);
  // The path worked before: it was lost, not refused by the network.
  EXPECT_EQ(leftText(), session_texts::kNetworkLost);
}

TEST_F(SessionViewModelTest, TheHostClosingItsChannelEndsTheSessionAtOnce) {
  open();
  unlock();
  // A closed channel after unlocking gives the same text as a hang-up sent through the relay, so
  // it makes no difference to the user which of the two arrives first.
  emit link_->channelClosed();
  EXPECT_EQ(leftText(), session_texts::kHostHungUp);
}

// ---- PIN challenge and entry ----

TEST_F(SessionViewModelTest, ChallengeMustBindThisSessionAndBothFingerprints) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    // When false, the challenge arrives while there is no verified host fingerprint to hold it
    // against.
    bool verifyAnswerFirst;
    bool accepted;
  };
  // A binding that is present must match, and one that is absent is passed over, as the second row
  // shows by removing all three. The last row has matching bindings and is still refused, since
  // the order of answer first and challenge second is a rule of its own.
  const std::vector<Case> cases = {
      {"all bindings match", [](Json&) {}, true, true},
      {"no bindings named", [](Json& c) { c.erase("sessionId"), c.erase("viewerDtlsFp"), c.erase("hostDtlsFp"); },
       true, true},
      {"other session", [](Json& c) { c["sessionId"] = "other"; }, true, false},
      {"other viewer fingerprint", [](Json& c) { c["viewerDtlsFp"] = "sha-256 00"; }, true, false},
      {"other host fingerprint", [](Json& c) { c["hostDtlsFp"] = "sha-256 00"; }, true, false},
      {"before the answer was verified", [](Json&) {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leftWith.reset();
    open();
    if (c.verifyAnswerFirst) acceptAnswer();
    // Built after open() and the answer, because the challenge names values of the session that is
    // running now.
    Json message = challenge();
    c.change(message);
    link_->deliver(message);
    if (c.accepted) {
      EXPECT_FALSE(leftWith.has_value()) << leftText();
      EXPECT_TRUE(vm().pin().visible());
      EXPECT_EQ(vm().connection().connectStep(), 3);
      EXPECT_EQ(vm().connection().statusText().toStdString(), session_texts::kAwaitingPin);
      EXPECT_EQ(vm().remoteLogicalWidth(), 1280);
      EXPECT_EQ(vm().remoteLogicalHeight(), 800);
    } else {
      EXPECT_EQ(leftText(), session_texts::kBindingFailed);
    }
    close();
  }
}

TEST_F(SessionViewModelTest, SixDigitsSendTheProofOfThePendingChallenge) {
  open();
  acceptAnswer();
  link_->deliver(challenge());
  // Five digits send nothing. The sixth, tapped below, sends the proof by itself without a call to
  // submit().
  typePin("48291");
  EXPECT_EQ(vm().pin().digitCount(), 5);
  EXPECT_TRUE(sentControl("pin_response").empty());
  vm().pin().tapDigit(3);
  ASSERT_TRUE(waitUntil([&] { return !sentControl("pin_response").empty(); }, 10s)) << leftText();
  const Json response = sentControl("pin_response").front();
  EXPECT_EQ(response["scheme"], "scram_v2");
  EXPECT_EQ(response["desktopViewer"], true);
  // Computes the proof again from the challenge's own iteration count, nonce and salt, together
  // with the session id and both fingerprints. The digits tapped above have to spell kPin, or the
  // two proofs differ.
  const auto expected = ViewerCryptoIdentity::computeScramV2PinProof(
      answerFp(), 100'000, "bm9uY2Vub25jZQ==", "c2FsdHNhbHRzYWx0", vm().connection().sessionId(), kPin, localFp());
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(response["proof"], expected.value());
  vm().pin().tapDigit(7);
  EXPECT_EQ(vm().pin().digitCount(), 6) << "a seventh digit does nothing";
}

TEST_F(SessionViewModelTest, RefusedProofParametersEndTheSession) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* expected;  // nullptr: a proof is sent
  };
  // The accepted range runs from 100,000 to 600,000 iterations; the first two rows miss it by one
  // on either side. A missing nonce is refused, whereas a missing iteration count has a default
  // and still leads to a proof.
  const std::vector<Case> cases = {
      {"iterations one below the floor", [](Json& c) { c["iterations"] = 99'999; }, session_texts::kPinParametersRefused},
      {"iterations one above the ceiling", [](Json& c) { c["iterations"] = 600'001; },
       session_texts::kPinParametersRefused},
      {"no nonce", [](Json& c) { c.erase("nonce"); }, session_texts::kPinParametersRefused},
      {"no iterations uses 120,000", [](Json& c) { c.erase("iterations"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leftWith.reset();
    open();
    acceptAnswer();
    Json message = challenge();
    c.change(message);
    link_->deliver(message);
    // The parameters are judged when the proof is needed, not when the challenge arrives, so the
    // session has to survive the first five digits.
    typePin("48291");
    EXPECT_FALSE(leftWith.has_value()) << "nothing is refused before the sixth digit";
    vm().pin().tapDigit(3);
    // Waits for either outcome, so a row that takes the wrong turn fails at once in the checks
    // below instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return leftWith.has_value() || !sentControl("pin_response").empty(); }, 10s));
    if (c.expected == nullptr) {
      EXPECT_FALSE(leftWith.has_value()) << leftText();
    } else {
      EXPECT_EQ(leftText(), c.expected);
      EXPECT_TRUE(sentControl("pin_response").empty());
    }
    close();
  }
}

TEST_F(SessionViewModelTest, SubmitPinDoesNothingWithoutAChallengeOrSixDigits) {
  open();
  acceptAnswer();
  typePin(kPin);  // no challenge yet
  vm().pin().submit();
  // There is no event to wait for when nothing is to happen, so events run for a fixed time in
  // which a wrongly sent proof could appear.
  quorvex::testing::runEventsFor(50ms);
  EXPECT_TRUE(sentControl("pin_response").empty());
  EXPECT_FALSE(leftWith.has_value());
}

TEST_F(SessionViewModelTest, KeysOfThePinPad) {
  open();
  acceptAnswer();
  link_->deliver(challenge());
  vm().pin().padAction("4");
  vm().pin().padAction("8");
  // Three backspaces meet two digits: the last one finds the field empty and must leave the count
  // at 0, not below it.
  vm().pin().padAction("backspace");
  vm().pin().padAction("backspace");
  vm().pin().padAction("backspace");
  EXPECT_EQ(vm().pin().digitCount(), 0);
  vm().pin().padAction("2");
  EXPECT_EQ(vm().pin().digitCount(), 1);
  vm().pin().padAction("escape");
  // Leaving by the user's own wish carries an empty text for the screen, while the host still gets
  // a reason.
  EXPECT_EQ(leftText(), "");
  EXPECT_EQ(services.sentOfType("rtc_hangup").at(0)["reason"], "user_exit");
}

TEST_F(SessionViewModelTest, WrongPinShakesShowsTheAttemptsAndTakesTheNewNonce) {
  open();
  acceptAnswer();
  link_->deliver(challenge());
  typePin(kPin);
  ASSERT_TRUE(waitUntil([&] { return !sentControl("pin_response").empty(); }, 10s));
  // Brings a new nonce but neither salt nor iteration count. The expected proof below therefore
  // combines the new nonce with the salt and the 100,000 iterations of the first challenge.
  link_->deliver(Json{{"type", "pin_failed"}, {"attemptsRemaining", 3}, {"nonce", "bmV3bm9uY2U="}});
  EXPECT_EQ(shakes, 1);
  EXPECT_EQ(vm().pin().attemptsRemaining(), 3);
  EXPECT_EQ(vm().pin().digitCount(), 0);
  EXPECT_FALSE(leftWith.has_value());

  typePin(kPin);
  // The first response is still in the list, so waiting for a non-empty list would end before the
  // second proof is there.
  ASSERT_TRUE(waitUntil([&] { return sentControl("pin_response").size() == 2; }, 10s));
  const auto expected = ViewerCryptoIdentity::computeScramV2PinProof(
      answerFp(), 100'000, "bmV3bm9uY2U=", "c2FsdHNhbHRzYWx0", vm().connection().sessionId(), kPin, localFp());
  EXPECT_EQ(sentControl("pin_response").back()["proof"], expected.value()) << "the next proof uses the new nonce";
}

TEST_F(SessionViewModelTest, ALockoutStaysOnThePinPadForItsWholeLength) {
  // The clock is moved by hand but the ticks run in real time; at 20 ms the end of the lock-out is
  // noticed well within the 2 s wait.
  timings.tick = 20ms;
  open();
  acceptAnswer();
  link_->deliver(challenge());
  // The lockedRemainingSec field is what turns no attempts left into a lock-out on the pad.
  // Without it the same message ends the session at once, as the next test shows.
  link_->deliver(Json{{"type", "pin_failed"}, {"attemptsRemaining", 0}, {"lockedRemainingSec", 60}});
  EXPECT_FALSE(leftWith.has_value()) << "the lock-out was a notice gone in seconds";
  EXPECT_EQ(vm().pin().lockoutRemainingSec(), 60);
  EXPECT_TRUE(vm().pin().visible());
  EXPECT_TRUE(link_->closed) << "the connection stayed up during the lock-out";
  // The hang-up goes out when the lock-out starts, since the link is closed then. The end of the
  // lock-out must not send another, which the last check of this test counts.
  ASSERT_EQ(services.sentOfType("rtc_hangup").size(), 1u);
  EXPECT_EQ(services.sentOfType("rtc_hangup").front()["reason"], "보안 PIN 불일치 누적으로 60초 동안 잠금되었습니다.");
  vm().pin().tapDigit(4);
  EXPECT_EQ(vm().pin().digitCount(), 0) << "digits were taken during the lock-out";

  // Of 60 s, 42.5 have passed and 17.5 are left, reported as 18, so the pad does not promise an
  // earlier end than the real one.
  now += 42'500;
  EXPECT_EQ(vm().pin().lockoutRemainingSec(), 18);
  EXPECT_EQ(PinEntryPanel::lockoutHint(18).toStdString(),
            "보안 PIN 불일치 누적으로 잠금되었습니다\n00:18 후 다시 접속할 수 있습니다");
  // Together 60.5 s have now passed, which is beyond the end; the next tick takes the screen away.
  now += 18'000;
  ASSERT_TRUE(waitUntil([&] { return leftWith.has_value(); }, 2s)) << "the screen stayed after the lock-out";
  EXPECT_EQ(leftText(), session_texts::kPinLockoutOver);
  EXPECT_EQ(services.sentOfType("rtc_hangup").size(), 1u) << "hung up twice";
}

TEST_F(SessionViewModelTest, ExhaustedAttemptsEndTheSession) {
  // A message without attemptsRemaining is read as none left, not as an unknown number that would
  // allow another try.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"type", "pin_failed"}, {"attemptsRemaining", 0}}, session_texts::kPinAttemptsExhausted},
      {Json{{"type", "pin_failed"}}, session_texts::kPinAttemptsExhausted},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message.dump());
    leftWith.reset();
    open();
    acceptAnswer();
    link_->deliver(challenge());
    link_->deliver(message);
    EXPECT_EQ(leftText(), expected);
    close();
  }
}

// ---- after unlocking ----

TEST_F(SessionViewModelTest, PinOkUnlocksAndStartsTheServices) {
  open();
  unlock();
  EXPECT_EQ(vm().connection().connectStep(), 4);
  EXPECT_FALSE(vm().pin().visible());
  EXPECT_EQ(vm().connection().statusText().toStdString(), session_texts::kConnected);
  // The quality request is sent once as part of unlocking, without any action by the user.
  const auto quality = sentControl("set_quality");
  ASSERT_EQ(quality.size(), 1u);
  EXPECT_EQ(quality.front()["fps"], 60);
  EXPECT_EQ(quality.front()["maxBitrateKbps"], 18'000);
  EXPECT_EQ(quality.front()["maxSide"], 2560.0);
  EXPECT_EQ(quality.front()["showsCursor"], false);
  ASSERT_FALSE(window.canvasActive.empty());
  EXPECT_TRUE(window.canvasActive.back()) << "the canvas takes the keyboard after unlocking";

  ASSERT_TRUE(waitUntil([&] { return !sentControl("ping").empty(); }, 2s));
  // The ping carries the viewer's own clock and the pong returns it, so the delay is measured
  // without relying on the host's clock.
  EXPECT_EQ(sentControl("ping").front()["ts"], kNow);
  now = kNow + 25;
  link_->deliver(Json{{"type", "pong"}, {"ts", kNow}});
  EXPECT_EQ(vm().latencyMs(), 25);
  // The clock stands at kNow + 25, so this pong would give 25 - 10,000 = -9,975 ms; the result is
  // held at 1.
  link_->deliver(Json{{"type", "pong"}, {"ts", kNow + 10'000}});
  EXPECT_EQ(vm().latencyMs(), 1) << "a pong from the future counts as 1 ms";
}

TEST_F(SessionViewModelTest, HostReportsReachTheirState) {
  open();
  unlock();
  link_->deliver(Json{{"type", "display_info"},
                      {"logicalWidth", 2560},
                      {"logicalHeight", 1440},
                      {"activePresetId", "qhd_retina"}});
  EXPECT_EQ(vm().remoteLogicalWidth(), 2560);
  EXPECT_DOUBLE_EQ(vm().remoteAspect(), 2560.0 / 1440.0);
  EXPECT_EQ(vm().toolbar().activePresetId(), "qhd_retina");
  // One side of zero makes the whole message void, although the height of 900 would be valid. A
  // width or height of 0 would also spoil the aspect ratio, which divides by the height.
  link_->deliver(Json{{"type", "display_info"}, {"logicalWidth", 0}, {"logicalHeight", 900}});
  EXPECT_EQ(vm().remoteLogicalWidth(), 2560) << "a zero size changes nothing";

  link_->deliver(Json{{"type", "ime_state"}, {"isKorean", true}});
  EXPECT_TRUE(vm().remoteImeKorean());
  // A missing permission is kept as state without a toast; the toast comes with the later message
  // that reports it as granted.
  link_->deliver(Json{{"type", "host_permissions"}, {"accessibilityGranted", false}});
  EXPECT_FALSE(vm().hostAccessibilityGranted());
  EXPECT_TRUE(toasts.empty());
  link_->deliver(Json{{"type", "host_permissions"}, {"accessibilityGranted", true}});
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts.back().toStdString(), session_texts::kAccessibilityGranted);
  link_->deliver(Json{{"type", "preset_error"}});
  EXPECT_EQ(toasts.back().toStdString(), "⚠️ 해상도 프리셋 변경 실패");
  link_->deliver(Json{{"type", "preset_error"}, {"error", "안 됨"}});
  EXPECT_EQ(toasts.back().toStdString(), "⚠️ 안 됨");
  // An error makes this a failure and names the file. Without one the transfer counts as done, and
  // the toast shows the saved path or, when that is missing too, a general place.
  link_->deliver(Json{{"type", "file_result"}, {"fileName", "a.txt"}, {"error", "디스크 가득 참"}});
  EXPECT_EQ(toasts.back().toStdString(), "⚠️ 파일 전송 실패 (a.txt): 디스크 가득 참");
  link_->deliver(Json{{"type", "file_result"}, {"transferId", "t"}, {"savedPath", "/home/u/Downloads/Quorvex/a.txt"}});
  EXPECT_EQ(toasts.back().toStdString(), "✅ 전송 완료: /home/u/Downloads/Quorvex/a.txt");
  link_->deliver(Json{{"type", "file_result"}, {"transferId", "t"}});
  EXPECT_EQ(toasts.back().toStdString(), "✅ 파일 전송 완료 (원격 다운로드/Quorvex 폴더)");
}

TEST_F(SessionViewModelTest, HostEndingTheSessionOverTheChannel) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"type", "session_expired"}, {"reason", "티켓 이용 시간이 종료되었습니다."}},
       "티켓 이용 시간이 종료되었습니다."},
      {Json{{"type", "session_expired"}}, session_texts::kSessionExpired},
      {Json{{"type", "pin_not_configured"}}, session_texts::kPinNotConfigured},
      {Json{{"type", "pin_not_configured"}, {"error", "PIN 없음"}}, "PIN 없음"},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message.dump());
    leftWith.reset();
    open();
    // Delivered right after open(), with no answer verified and no PIN entered: the host can end a
    // session at these early stages as well. Its own text is preferred to the built-in one.
    link_->deliver(message);
    EXPECT_EQ(leftText(), expected);
    close();
  }
}

TEST_F(SessionViewModelTest, ControlReceiverDropsWhatIsNotAnObjectMessage) {
  open();
  // Needed first, because a challenge that comes before a verified answer ends the session and
  // would hide what this test looks at.
  acceptAnswer();
  // The padding alone is 3 MiB, so the whole text is longer than that. It is otherwise a
  // well-formed challenge object, which leaves its length as the reason to drop it.
  const std::string tooLong =
      R"({"type":"pin_challenge","pad":")" + std::string(3'145'728, 'x') + R"("})";
  // The same text is dropped with this flag set and accepted without it at the end, so the flag
  // decides and not the content.
  link_->deliverText(challenge().dump(), true);
  link_->deliverText(tooLong);
  link_->deliverText("not json");
  link_->deliverText("[1,2]");
  EXPECT_FALSE(vm().pin().visible());
  // Shows that the four dropped messages did no harm: the receiver still takes the next proper
  // one.
  link_->deliverText(challenge().dump());
  EXPECT_TRUE(vm().pin().visible());
}

// ---- time ----

TEST_F(SessionViewModelTest, TickCountsFromTheEndOrWhileUnlocked) {
  Json approval = approvalWithGrant();
  approval["expiresAt"] = "2023-11-14T22:13:40.000Z";  // kNow + 20 s
  open(approval);
  // 20 s minus 5.4 s leaves 14.6 s, which is reported as 15. With an absolute end the time runs
  // from the clock, even before unlocking.
  now = kNow + 5'400;
  vm().onTick();
  EXPECT_EQ(vm().remainingSec(), 15);
  EXPECT_EQ(RemoteSessionViewModel::formatRemaining(vm().remainingSec()).toStdString(), "00:15");
  close();

  // The clock goes back to its start for the second half, which has a duration but no absolute
  // end.
  now = kNow;
  open(approvalWithGrant());  // 600 s, no absolute end
  vm().onTick();
  EXPECT_EQ(vm().remainingSec(), 600) << "the countdown starts at unlocking";
  unlock();
  // The clock has not moved since open(), yet the value drops from 600 to 599: without an absolute
  // end each tick while unlocked takes off one second.
  vm().onTick();
  EXPECT_EQ(vm().remainingSec(), 599);
  EXPECT_FALSE(leftWith.has_value());
}

TEST_F(SessionViewModelTest, AnEndInThePastEndsTheSessionAtTheFirstTick) {
  Json approval = approvalWithGrant();
  approval["expiresAt"] = "2020-01-01T00:00:00Z";
  open(approval);
  // An approval that has already run out still opens; it is the tick that compares the end with
  // the clock and leaves.
  vm().onTick();
  EXPECT_EQ(leftText(), session_texts::kTicketUsedUp);
}

TEST_F(SessionViewModelTest, EachTickReadsWhatThePathCarriesWhileUnlocked) {
  struct Reading {
    const char* what;
    webrtc::VideoReceiver::PathStats path;
    // Optional, because no reading and a reading of 0 are different things: the first shows no
    // chip, the second shows 0 kbit/s.
    std::optional<int> expectedBps;
    bool expectedSlow;
    const char* expectedChip;
  };
  // The first value of each path becomes the rate and the last the slow mark, which also puts a
  // warning in front of the rate. The tooltip is there only for a slow path.
  const std::vector<Reading> readings = {
      {"a fast path", {2'400'000, 0.0, false}, 2'400'000, false, "2.4 Mbit/s"},
      {"under a megabit", {850'000, 0.4, false}, 850'000, false, "850 kbit/s"},
      {"the path pushes back", {1'200'000, 6.0, true}, 1'200'000, true, "네트워크 느림 · 1.2 Mbit/s"},
      {"no video arriving", {0, 0.0, false}, 0, false, "0 kbit/s"},
  };
  open();
  // A path that is both busy and slow, so that a tick which read it before the PIN would show in
  // both checks below.
  link_->path = {3'000'000, 0.0, true};
  vm().onTick();
  EXPECT_FALSE(vm().connection().receiveBitrateBps()) << "a rate shows before the PIN";
  EXPECT_FALSE(vm().connection().networkSlow());
  unlock();
  // Unlocking alone reads nothing; the first value comes with the next tick.
  EXPECT_FALSE(vm().connection().receiveBitrateBps()) << "a rate shows before the first reading";
  EXPECT_TRUE(session_menus::networkChipText(vm()).isEmpty());
  for (const Reading& reading : readings) {
    SCOPED_TRACE(reading.what);
    link_->path = reading.path;
    vm().onTick();
    EXPECT_EQ(vm().connection().receiveBitrateBps(), reading.expectedBps);
    EXPECT_EQ(vm().connection().networkSlow(), reading.expectedSlow);
    EXPECT_EQ(session_menus::networkChipText(vm()).toStdString(), reading.expectedChip);
    EXPECT_EQ(session_menus::networkChipTooltip(vm()).isEmpty(), !reading.expectedSlow);
  }
}

TEST(SessionBitrateFormat, KilobitsBelowAMegabitThenMegabitsWithOneDecimal) {
  // The unit is chosen after rounding to whole kilobits: 999,400 gives 999 kbit/s, but 999,600
  // would round to 1000 and so becomes 1.0 Mbit/s. Negative rates count as 0, and 499 bit/s rounds
  // down to 0.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "0 kbit/s"},          {-5, "0 kbit/s"},          {499, "0 kbit/s"},         {850'000, "850 kbit/s"},
      {999'400, "999 kbit/s"},  {999'600, "1.0 Mbit/s"},   {1'000'000, "1.0 Mbit/s"}, {2'449'999, "2.4 Mbit/s"},
      {18'000'000, "18.0 Mbit/s"}};
  for (const auto& [bps, text] : cases) EXPECT_EQ(RemoteSessionViewModel::formatBitrate(bps).toStdString(), text) << bps;
}

TEST(SessionCountdownFormat, MinutesAndSecondsWithTwoDigits) {
  // Minutes run on past 59 without an hours field, so 6000 s is 100:00. Both parts are padded to
  // at least two digits.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {3600, "60:00"}, {59, "00:59"}, {6000, "100:00"}, {0, "00:00"}, {61, "01:01"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(SessionCountdown::formatRemaining(seconds), text) << seconds;
}

// ---- clipboard and files ----

TEST_F(SessionViewModelTest, ClipboardCrossesBothWaysWithoutEcho) {
  open();
  // Set while still locked: a text that is already on the clipboard goes out once the session is
  // unlocked.
  clipboard.content = QStringLiteral("안녕 👋");
  unlock();
  ASSERT_TRUE(waitUntil([&] { return !sentControl("clipboard_set").empty(); }, 2s));
  EXPECT_EQ(sentControl("clipboard_set").front()["text"], "안녕 👋");

  link_->deliver(Json{{"type", "clipboard_sync"}, {"text", "원격 텍스트 🚀"}});
  EXPECT_EQ(clipboard.content, QStringLiteral("원격 텍스트 🚀"));
  // Gives the clipboard check time to see the host's text as a change. It must recognise the text
  // as received and not send it back.
  quorvex::testing::runEventsFor(100ms);
  EXPECT_EQ(sentControl("clipboard_set").size(), 1u) << "the host's text was sent back";

  // One character over 1,048,576. The same limit is tried in both directions, first for a text
  // from the host and then for a local one.
  const QString tooLong(1'048'577, QChar('x'));
  link_->deliver(Json{{"type", "clipboard_sync"}, {"text", tooLong.toStdString()}});
  EXPECT_EQ(clipboard.content, QStringLiteral("원격 텍스트 🚀"));
  clipboard.content = tooLong;
  quorvex::testing::runEventsFor(100ms);
  EXPECT_EQ(sentControl("clipboard_set").size(), 1u) << "an over-long text was sent";

  // Switching the sync off stops both directions, so the local text has to survive the host's
  // message and stay local.
  vm().transfers().setClipboardSyncEnabled(false);
  clipboard.content = QStringLiteral("local");
  link_->deliver(Json{{"type", "clipboard_sync"}, {"text", "remote"}});
  quorvex::testing::runEventsFor(100ms);
  EXPECT_EQ(clipboard.content, QStringLiteral("local"));
  EXPECT_EQ(sentControl("clipboard_set").size(), 1u);
}

TEST_F(SessionViewModelTest, AClipboardTextOverTheChannelsLimitIsSaidOnceAndNeverCountedAsSent) {
  open();
  unlock();
  const QString large(70'000, QChar('x'));  // under the text limit, over one message
  clipboard.content = large;
  ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }, 2s)) << "nothing said about the text that did not go";
  // The notice gives the size of the whole wire message, with its JSON around the text, because
  // that is what the channel's limit applies to.
  EXPECT_EQ(toasts.back(), clipboardTooLargeNotice(
                               protocol::toWireText(protocol::control::ClipboardSet{large.toStdString()}.toJson()).size()));
  EXPECT_TRUE(sentControl("clipboard_set").empty()) << "a text over the channel's limit was sent";
  clipboard.content = QStringLiteral("short");
  ASSERT_TRUE(waitUntil([&] { return !sentControl("clipboard_set").empty(); }, 2s));
  EXPECT_EQ(sentControl("clipboard_set").front()["text"], "short");
  EXPECT_EQ(toasts.size(), 1u) << "the notice came again";

  // A send the channel refuses is not counted as sent either.
  link_->channel.refusesSends = true;
  clipboard.content = QStringLiteral("refused");
  ASSERT_TRUE(waitUntil([&] { return toasts.size() == 2; }, 2s));
  // Accepting sends again is what gives the next check its meaning. No events run between this
  // line and the new content, so the refused text is not picked up in between.
  link_->channel.refusesSends = false;
  // This was the last text really sent, so it must not go again. Had the refused text been counted
  // as sent, this one would look new and a second message would follow.
  clipboard.content = QStringLiteral("short");
  quorvex::testing::runEventsFor(100ms);
  EXPECT_EQ(sentControl("clipboard_set").size(), 1u) << "the text received or sent last went again";
}

TEST_F(SessionViewModelTest, FilesGoOnlyWhenUnlockedAndTheChannelIsOpen) {
  open();
  // Ignored without a word while locked: the single toast counted below belongs to the later
  // attempt on the closed channel.
  vm().transfers().sendFiles({"/etc/hostname"});
  EXPECT_TRUE(sentControl("file_start").empty()) << "files went out before unlocking";
  unlock();
  link_->channel.open = false;
  vm().transfers().sendFiles({"/etc/hostname"});
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts.back().toStdString(), session_texts::kChannelNotOpen);
}

TEST_F(SessionViewModelTest, PickingFilesFreesTheKeyboardAndSendsWhatWasChosen) {
  open();
  unlock();
  // Only asks the window for files. The window keeps the callback in pending, and the test calls
  // it below with the chosen paths.
  vm().pickAndSendFiles();
  ASSERT_EQ(window.picks, 1);
  EXPECT_FALSE(window.canvasActive.back()) << "the panel gets the keyboard";
  window.pending({"/etc/hostname"});
  EXPECT_TRUE(window.canvasActive.back());
  // Waits for the end of the transfer, by which time file_start has been sent as well. The file
  // has to exist on the machine that runs the test.
  ASSERT_TRUE(waitUntil([&] { return !sentControl("file_end").empty(); }, 2s));
  EXPECT_EQ(sentControl("file_start").front()["fileName"], "hostname");
}

TEST_F(SessionViewModelTest, BlurReleasesHeldKeysOnlyWhenUnlocked) {
  open();
  vm().handleLocalWindowBlur();
  // Looks at everything the channel carried, not just at one type, since a locked session must
  // send nothing at all on blur.
  EXPECT_TRUE(link_->channel.sent.empty());
  unlock();
  vm().handleLocalWindowBlur();
  EXPECT_EQ(sentControl("release_all_keys").size(), 1u);
}

TEST_F(SessionViewModelTest, HangingUpTellsTheHostAndTheWindowAndClosesEverything) {
  open();
  unlock();
  vm().hangupAndPop();
  EXPECT_EQ(leftText(), "");
  const auto hangups = services.sentOfType("rtc_hangup");
  ASSERT_EQ(hangups.size(), 1u);
  // Compares the whole object, so an added field fails here just as a missing one does.
  EXPECT_EQ(hangups.front(), (Json{{"type", "rtc_hangup"},
                                   {"targetDeviceId", kHostId},
                                   {"sessionId", vm().connection().sessionId()},
                                   {"reason", "user_exit"}}));
  EXPECT_FALSE(window.canvasActive.back());
  EXPECT_TRUE(link_->closed);
  EXPECT_FALSE(vm().shown());
  // Nothing after the end reaches the screen.
  link_->deliver(Json{{"type", "session_expired"}});
  // A second hang-up after the end has no effect; the host would otherwise be told twice about the
  // same session.
  vm().hangupAndPop(QStringLiteral("again"));
  EXPECT_EQ(services.sentOfType("rtc_hangup").size(), 1u);
}

}  // namespace
}  // namespace quorvex::viewer::testing
