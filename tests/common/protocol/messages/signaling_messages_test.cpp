/*
 * Checks what the host, the viewer and the relay accept as signalling frames and how messages are
 * written back as JSON. Round-trip tests give expectRoundTrip a message, its toJson() body and a
 * receiver's intake lambda. The drop test runs a table of bad frames through parsesAtAll, which
 * picks the parser by receiver. The value tests use receiveAs to take one message type out of the
 * parser's variant and look at edge values. One wire type such as rtc_offer maps to different C++
 * types with different required keys per direction, so a frame has meaning only together with its
 * receiver.
 */
#include "common/protocol/messages/signaling_messages.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_test_support.hpp"

namespace quorvex::protocol::signaling {
namespace {

using protocol::testing::expectRoundTrip;
using protocol::testing::textFrame;

const auto hostIntake = [](WireFrame frame) { return parseHostInbound(frame); };
const auto viewerIntake = [](WireFrame frame) { return parseViewerInbound(frame); };
const auto relayIntake = [](WireFrame frame) { return parseRelayInbound(frame); };

TwoFactorApproved approvalWithId(std::string requestId) {
  TwoFactorApproved approval;
  approval.requestId = std::move(requestId);
  return approval;
}

RtcOfferDelivered fullOfferToHost() {
  RtcOfferDelivered offer;
  offer.sessionId = "sess_1700000000000";
  offer.grantId = "grant-7";
  offer.dtlsSignature = "c2lnbmF0dXJl";
  offer.fromViewer = OfferingViewer{"viewer-1", "cHVibGljS2V5", std::string(64, 'a'), "사무실 노트북"};
  offer.sdp = SessionDescription{"offer", "v=0\r\na=fingerprint:sha-256 AB:CD\r\n"};
  offer.viewerDtlsFp = "sha-256 AB:CD";
  // Fractions of .5 and .25 are exact in binary, so the numbers can be compared for equality after
  // a trip through JSON text.
  offer.remainingSec = 600.5;
  offer.expiresAt = 1700000600000.25;
  // The second entry has no addresses. usableIceServers() would skip it, but the message itself
  // has to carry it through unchanged.
  offer.iceServers = std::vector<IceServer>{{{"stun:stun.example.org:3478"}, std::nullopt, std::nullopt},
                                            {{}, std::nullopt, std::nullopt}};
  return offer;
}

TEST(SignalingRoundTrip, MessagesTheHostReceives) {
  expectRoundTrip(HelloChallenge{"bm9uY2U="}, HelloChallenge{"bm9uY2U="}.toJson(), hostIntake);
  expectRoundTrip(AuthOk{std::vector<std::string>{"host-1", "viewer-1"}},
                  AuthOk{std::vector<std::string>{"host-1", "viewer-1"}}.toJson(), hostIntake);
  expectRoundTrip(AuthOk{}, AuthOk{}.toJson(), hostIntake);
  expectRoundTrip(AccountDeleted{}, AccountDeleted{}.toJson(), hostIntake);

  const RtcOfferDelivered full = fullOfferToHost();
  expectRoundTrip(full, full.toJson(), hostIntake);
  // Only the required parts are set here; fingerprint, times, ICE servers and the viewer's two
  // optional fields stay absent, and the host must still take the offer.
  RtcOfferDelivered minimal;
  minimal.sessionId = "s";
  minimal.grantId = "g";
  minimal.dtlsSignature = "sig";
  minimal.fromViewer = OfferingViewer{"viewer-1", "key", std::nullopt, std::nullopt};
  minimal.sdp = SessionDescription{"", "v=0"};
  expectRoundTrip(minimal, minimal.toJson(), hostIntake);

  // The index is given explicitly because the receiving side reads a missing one as 0, so an
  // absent index would not come back equal.
  const RtcIceDelivered ice{"s", "viewer-1", IceCandidate{"candidate:1 1 udp 2122260223 10.0.0.2 5000 typ host", "0", 0}};
  expectRoundTrip(ice, ice.toJson(), hostIntake);

  const RtcHangupToHost hangup{"viewer-1", "s", "user_exit"};
  expectRoundTrip(hangup, hangup.toJson(), hostIntake);
  const RtcHangupToHost bareHangup{"viewer-1", std::nullopt, std::nullopt};
  expectRoundTrip(bareHangup, bareHangup.toJson(), hostIntake);
}

TEST(SignalingRoundTrip, MessagesTheViewerReceives) {
  expectRoundTrip(HelloChallenge{"n"}, HelloChallenge{"n"}.toJson(), viewerIntake);
  expectRoundTrip(PresenceUpdate{std::vector<std::string>{"host-1"}},
                  PresenceUpdate{std::vector<std::string>{"host-1"}}.toJson(), viewerIntake);
  expectRoundTrip(AccountDeleted{}, AccountDeleted{}.toJson(), viewerIntake);

  // The prompt holds its whole JSON object instead of separate fields, so the type key has to be
  // part of the value given to it.
  const TwoFactorPrompt prompt{Json{{"type", "2fa_prompt"}, {"requestId", "r1"}, {"shortCode", "123456"}}};
  expectRoundTrip(prompt, prompt.toJson(), viewerIntake);

  TwoFactorApproved approval;
  approval.requestId = "r1";
  approval.grantToken = "token";
  approval.grantId = "grant-7";
  approval.durationSec = 3600;
  approval.expiresAt = "2024-01-01T10:00:00Z";
  approval.iceServers = std::vector<IceServer>{{{"stun:a", "turn:b"}, std::nullopt, std::nullopt}};
  approval.host = ApprovedHostKeys{"cHVi", std::string(64, 'f')};
  expectRoundTrip(approval, approval.toJson(), viewerIntake);
  expectRoundTrip(approvalWithId("r2"), approvalWithId("r2").toJson(), viewerIntake);

  const RtcAnswerDelivered answer{"s", "host-1", SessionDescription{"answer", "v=0"}, "sig", "sha-256 AB"};
  expectRoundTrip(answer, answer.toJson(), viewerIntake);

  const RtcIceDelivered ice{"s", "host-1", IceCandidate{"candidate:2", std::nullopt, 1}};
  expectRoundTrip(ice, ice.toJson(), viewerIntake);

  const RtcHangupToViewer hangup{"s", "host-1", "host_busy"};
  expectRoundTrip(hangup, hangup.toJson(), viewerIntake);
  expectRoundTrip(HostOffline{"대상 기기가 오프라인입니다"}, HostOffline{"대상 기기가 오프라인입니다"}.toJson(),
                  viewerIntake);
  expectRoundTrip(HostOffline{}, HostOffline{}.toJson(), viewerIntake);
  expectRoundTrip(RelayError{"grant refused"}, RelayError{"grant refused"}.toJson(), viewerIntake);
}

TEST(SignalingRoundTrip, MessagesTheRelayReceives) {
  const Auth auth{"access", "host-1", 1700000000, "sig"};
  expectRoundTrip(auth, auth.toJson(), relayIntake);
  expectRoundTrip(Ping{}, Ping{}.toJson(), relayIntake);

  const RtcOfferSent offer{"host-1", "grant-token", "s", "sig", SessionDescription{"offer", "v=0"}};
  expectRoundTrip(offer, offer.toJson(), relayIntake);
  // A viewer without a grant token sends the key as null. The relay has to accept that, although
  // the drop table below refuses a number in the same place.
  const RtcOfferSent offerWithoutGrant{"host-1", std::nullopt, "s", "sig", SessionDescription{"offer", "v=0"}};
  expectRoundTrip(offerWithoutGrant, offerWithoutGrant.toJson(), relayIntake);

  const RtcAnswerSent answer{"viewer-1", "s", "sig", SessionDescription{"answer", "v=0"}};
  expectRoundTrip(answer, answer.toJson(), relayIntake);

  const RtcIceSent ice{"host-1", "s", IceCandidate{"candidate:3", "video", 2}};
  expectRoundTrip(ice, ice.toJson(CandidateSender::Viewer), relayIntake);
  expectRoundTrip(ice, ice.toJson(CandidateSender::Host), relayIntake);
  // Only the viewer form is used for the bare candidate: the host form fills in sdpMid as "0",
  // which would read back as a value that was not in the message.
  const RtcIceSent bareIce{"host-1", "s", IceCandidate{"candidate:3", std::nullopt, std::nullopt}};
  expectRoundTrip(bareIce, bareIce.toJson(CandidateSender::Viewer), relayIntake);

  const RtcHangupSent hangup{"host-1", "s", std::string(kHangupUserExit)};
  expectRoundTrip(hangup, hangup.toJson(), relayIntake);
}

// ---- frames every receiver drops ----

enum class Receiver { Host, Viewer, Relay };

struct DropCase {
  const char* rule;
  Receiver receiver;
  std::string frame;
  bool binary = false;
};

// Tells whether the frame gives a message at all, whatever its type. That suits the drop table but
// would hide a frame read as the wrong message, a case receiveAs can tell apart.
bool parsesAtAll(const DropCase& c) {
  const WireFrame frame{c.frame, c.binary};
  switch (c.receiver) {
    case Receiver::Host:
      return parseHostInbound(frame).has_value();
    case Receiver::Viewer:
      return parseViewerInbound(frame).has_value();
    case Receiver::Relay:
      return parseRelayInbound(frame).has_value();
  }
  // Reached only for a value outside the enum. Answering true makes the drop test fail for such a
  // row, where false would let it pass without running a parser.
  return true;
}

std::string padded(std::string head, std::size_t totalBytes, const std::string& tail) {
  // totalBytes must be at least the length of head and tail together, since the unsigned
  // subtraction would otherwise wrap. With the 35-byte hello_challenge head and the 2-byte tail,
  // 98,304 needs 98,267 fill bytes. The fill is ASCII, so bytes and characters agree.
  head.append(totalBytes - head.size() - tail.size(), 'x');
  return head + tail;
}

std::string repeated(const std::string& unit, std::size_t count) {
  std::string text;
  // The unit is a string and not a char so that a multi-byte UTF-8 character is repeated whole;
  // count is therefore units, not bytes, and 0 gives an empty text.
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The required fields of an offer to the host, without the type and the outer braces, so a test
// can append further keys that start with a comma.
const std::string kOfferFields =
    R"("sessionId":"s","grantId":"g","dtlsSignature":"sig","fromViewer":{"deviceId":"v","publicKey":"k"},"sdp":{"sdp":"v=0"})";

// Many rows are a valid frame with one thing wrong, so the named rule is what refuses them; keep
// that when adding a row, or the test may pass for another reason. Unknown types appear for the
// host and the relay but not for the viewer, which hands them on as UnknownMessage.
std::vector<DropCase> signalingDropCases() {
  // Limits are approached from just outside: 98,305 bytes is one too many, and 40 nested lists
  // inside the object make 41 levels. Index 2147483648 is one more than a signed 32-bit integer
  // holds, and 18446744073709551615 would become -1 if cast to a signed 64-bit integer, so the
  // range has to be checked before narrowing. Answers to the viewer are refused here for a missing
  // id but not for a missing sdp, since the viewer reads that as empty.
  return {
      {"binary frame", Receiver::Host, R"({"type":"hello_challenge","nonce":"n"})", true},
      {"binary frame", Receiver::Viewer, R"({"type":"hello_challenge","nonce":"n"})", true},
      {"binary frame", Receiver::Relay, R"({"type":"ping"})", true},
      {"not JSON", Receiver::Host, R"({"type":"hello_challenge",)"},
      {"not JSON", Receiver::Viewer, "hello"},
      {"JSON list", Receiver::Host, R"([{"type":"hello_challenge","nonce":"n"}])"},
      {"JSON text", Receiver::Viewer, R"("hello_challenge")"},
      {"no type", Receiver::Host, R"({"nonce":"n"})"},
      {"type not text", Receiver::Viewer, R"({"type":7,"nonce":"n"})"},
      {"type null", Receiver::Relay, R"({"type":null})"},
      {"nested too deep", Receiver::Viewer, R"({"type":"2fa_prompt","a":)" + repeated("[", 40) + repeated("]", 40) + "}"},
      {"host frame over 98,304 bytes", Receiver::Host,
       padded(R"({"type":"hello_challenge","nonce":")", 98'305, R"("})")},
      {"viewer frame over 98,304 characters", Receiver::Viewer,
       R"({"type":"hello_challenge","nonce":")" + repeated("가", 98'305) + R"("})"},
      {"host ignores unknown types", Receiver::Host, R"({"type":"hello"})"},
      {"host ignores presence updates", Receiver::Host, R"({"type":"presence_update","onlineDeviceIds":[]})"},
      {"relay: unknown type", Receiver::Relay, R"({"type":"auth_ok"})"},
      {"hello_challenge without nonce", Receiver::Host, R"({"type":"hello_challenge"})"},
      {"hello_challenge nonce not text", Receiver::Viewer, R"({"type":"hello_challenge","nonce":5})"},
      {"hello_challenge nonce null", Receiver::Host, R"({"type":"hello_challenge","nonce":null})"},
      {"auth timestamp as text", Receiver::Relay,
       R"({"type":"auth","accessToken":"t","deviceId":"d","timestamp":"1700000000","signature":"s"})"},
      {"auth timestamp fractional", Receiver::Relay,
       R"({"type":"auth","accessToken":"t","deviceId":"d","timestamp":1.5,"signature":"s"})"},
      {"auth without signature", Receiver::Relay,
       R"({"type":"auth","accessToken":"t","deviceId":"d","timestamp":1})"},
      {"2fa_approved without requestId", Receiver::Viewer, R"({"type":"2fa_approved","grantId":"g"})"},
      {"2fa_approved requestId not text", Receiver::Viewer, R"({"type":"2fa_approved","requestId":12})"},
      {"offer to host without sessionId", Receiver::Host,
       R"({"type":"rtc_offer","grantId":"g","dtlsSignature":"sig","fromViewer":{"deviceId":"v","publicKey":"k"},"sdp":{"sdp":"v=0"}})"},
      {"offer to host without grantId", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","dtlsSignature":"sig","fromViewer":{"deviceId":"v","publicKey":"k"},"sdp":{"sdp":"v=0"}})"},
      {"offer to host signature not text", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","grantId":"g","dtlsSignature":[],"fromViewer":{"deviceId":"v","publicKey":"k"},"sdp":{"sdp":"v=0"}})"},
      {"offer to host fromViewer not an object", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","grantId":"g","dtlsSignature":"sig","fromViewer":"v","sdp":{"sdp":"v=0"}})"},
      {"offer to host viewer without publicKey", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","grantId":"g","dtlsSignature":"sig","fromViewer":{"deviceId":"v"},"sdp":{"sdp":"v=0"}})"},
      {"offer to host viewer deviceId not text", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","grantId":"g","dtlsSignature":"sig","fromViewer":{"deviceId":1,"publicKey":"k"},"sdp":{"sdp":"v=0"}})"},
      {"offer to host sdp as text", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","grantId":"g","dtlsSignature":"sig","fromViewer":{"deviceId":"v","publicKey":"k"},"sdp":"v=0"})"},
      {"offer to host description without sdp", Receiver::Host,
       R"({"type":"rtc_offer","sessionId":"s","grantId":"g","dtlsSignature":"sig","fromViewer":{"deviceId":"v","publicKey":"k"},"sdp":{"type":"offer"}})"},
      {"offer to relay without target", Receiver::Relay,
       R"({"type":"rtc_offer","grantToken":"t","sessionId":"s","dtlsSignature":"sig","sdp":{"type":"offer","sdp":"v=0"}})"},
      {"offer to relay grant token a number", Receiver::Relay,
       R"({"type":"rtc_offer","targetHostId":"h","grantToken":5,"sessionId":"s","dtlsSignature":"sig","sdp":{"type":"offer","sdp":"v=0"}})"},
      {"answer to relay without target", Receiver::Relay,
       R"({"type":"rtc_answer","sessionId":"s","dtlsSignature":"sig","sdp":{"type":"answer","sdp":"v=0"}})"},
      {"answer to viewer without fromHostId", Receiver::Viewer, R"({"type":"rtc_answer","sessionId":"s"})"},
      {"answer to viewer without sessionId", Receiver::Viewer, R"({"type":"rtc_answer","fromHostId":"h"})"},
      {"ice candidate as text", Receiver::Host,
       R"({"type":"rtc_ice","sessionId":"s","fromDeviceId":"v","candidate":"candidate:1"})"},
      {"ice candidate without candidate text", Receiver::Viewer,
       R"({"type":"rtc_ice","sessionId":"s","fromDeviceId":"h","candidate":{"sdpMid":"0"}})"},
      {"ice without fromDeviceId", Receiver::Host,
       R"({"type":"rtc_ice","sessionId":"s","candidate":{"candidate":"c"}})"},
      {"ice m-line index negative", Receiver::Host,
       R"({"type":"rtc_ice","sessionId":"s","fromDeviceId":"v","candidate":{"candidate":"c","sdpMLineIndex":-1}})"},
      {"ice m-line index beyond 32 bits", Receiver::Viewer,
       R"({"type":"rtc_ice","sessionId":"s","fromDeviceId":"h","candidate":{"candidate":"c","sdpMLineIndex":2147483648}})"},
      {"ice m-line index beyond 64 bits", Receiver::Relay,
       R"({"type":"rtc_ice","targetDeviceId":"h","sessionId":"s","candidate":{"candidate":"c","sdpMLineIndex":18446744073709551615}})"},
      {"ice to relay without target", Receiver::Relay, R"({"type":"rtc_ice","sessionId":"s","candidate":{"candidate":"c"}})"},
      {"hangup to host without fromDeviceId", Receiver::Host, R"({"type":"rtc_hangup","sessionId":"s"})"},
      {"hangup to viewer without sessionId", Receiver::Viewer, R"({"type":"rtc_hangup","fromDeviceId":"h"})"},
      {"hangup to relay without target", Receiver::Relay, R"({"type":"rtc_hangup","sessionId":"s","reason":"user_exit"})"},
  };
}

TEST(SignalingDrops, EveryRuleDropsTheMessage) {
  for (const DropCase& c : signalingDropCases()) {
    EXPECT_FALSE(parsesAtAll(c)) << "should have been dropped: " << c.rule;
  }
}

// ---- edge values that are kept, with their reading ----

template <typename Message, typename Intake>
std::optional<Message> receiveAs(Intake&& intake, const std::string& text) {
  // An empty result has two causes, a dropped frame or a message of another type, so a caller that
  // expects a drop cannot tell them apart.
  const auto received = intake(textFrame(text));
  if (!received) return std::nullopt;
  if (const auto* typed = std::get_if<Message>(&*received)) return *typed;
  return std::nullopt;
}

TEST(SignalingValues, FrameLimitsCountBytesOnTheHostAndCharactersOnTheViewer) {
  const std::string exactBytes = padded(R"({"type":"hello_challenge","nonce":")", 98'304, R"("})");
  EXPECT_TRUE(receiveAs<HelloChallenge>(hostIntake, exactBytes)) << "98,304 bytes must reach the host";

  // 3 bytes but one character each: far over the byte limit, exactly at the character limit.
  const std::string head = R"({"type":"hello_challenge","nonce":")";
  const std::string tail = R"("})";
  // The envelope is 35 + 2 ASCII characters, which leaves 98,267 wide ones: 98,304 characters in
  // all, but 294,801 + 37 = 294,838 bytes.
  const std::string exactChars = head + repeated("가", 98'304 - head.size() - tail.size()) + tail;
  EXPECT_TRUE(receiveAs<HelloChallenge>(viewerIntake, exactChars)) << "98,304 characters must reach the viewer";
  EXPECT_FALSE(receiveAs<HelloChallenge>(hostIntake, exactChars)) << "the host counts bytes";
}

TEST(SignalingValues, ViewerHandsUnknownTypesOnUnread) {
  const auto received = parseViewerInbound(textFrame(R"({"type":"device_renamed","deviceId":"h"})"));
  ASSERT_TRUE(received);
  const auto* unknown = std::get_if<UnknownMessage>(&*received);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->message.at("deviceId"), "h");
}

TEST(SignalingValues, OfferToHostConventions) {
  // The extra text goes after the required fields and starts with a comma. The cases read fields
  // straight from the result, which relies on the offer being accepted: a bad optional value must
  // not drop the message.
  const auto read = [](const std::string& extra) {
    return receiveAs<RtcOfferDelivered>(hostIntake, R"({"type":"rtc_offer",)" + kOfferFields + extra + "}");
  };
  EXPECT_EQ(read(R"(,"viewerDtlsFp":"")")->viewerDtlsFp, std::nullopt) << "empty fingerprint counts as absent";
  EXPECT_EQ(read(R"(,"remainingSec":600)")->remainingSec, 600.0);
  EXPECT_EQ(read(R"(,"remainingSec":600.5)")->remainingSec, 600.5);
  EXPECT_EQ(read(R"(,"remainingSec":"600")")->remainingSec, std::nullopt);
  EXPECT_EQ(read(R"(,"expiresAt":1700000000000.5)")->expiresAt, 1700000000000.5);
  // fromViewer now appears twice in the object. nlohmann keeps the later value of a repeated key,
  // so the one with the numeric deviceName is what gets read; the sdp case below works the same
  // way.
  EXPECT_EQ(read(R"(,"fromViewer":{"deviceId":"v","publicKey":"k","deviceName":7})")->fromViewer.deviceName,
            std::nullopt);
  EXPECT_EQ(read(R"(,"sdp":{"type":3,"sdp":"v=0"})")->sdp.sdp, "v=0") << "the description type is not read";

  // ICE servers in the browsers' form: "urls" as a text or a list, TURN credentials kept.
  using Servers = std::vector<IceServer>;
  const auto usable = [&](const std::string& servers) { return read(R"(,"iceServers":)" + servers)->usableIceServers(); };
  EXPECT_EQ(usable(R"([{"urls":["stun:a","stun:b"]},{"urls":"stun:c"}])"),
            (Servers{{{"stun:a", "stun:b"}, std::nullopt, std::nullopt}, {{"stun:c"}, std::nullopt, std::nullopt}}));
  EXPECT_EQ(usable(R"([{"urls":"turn:t:3478?transport=tcp","username":"1700000000:dev","credential":"c2VjcmV0"}])"),
            (Servers{{{"turn:t:3478?transport=tcp"}, "1700000000:dev", "c2VjcmV0"}}));
  EXPECT_EQ(usable(R"([{"urls":[]},{"urls":["stun:c"],"username":7}])"),
            (Servers{{{"stun:c"}, std::nullopt, std::nullopt}}))
      << "entries without urls are skipped; a non-text username is none";
  // One bad address spoils its entry: stun:a next to the number 1 is not kept on its own. Plain
  // texts as entries and an object in place of the list give no servers either, yet the offer is
  // still accepted.
  EXPECT_TRUE(usable(R"(["stun:a"])").empty());
  EXPECT_TRUE(usable(R"([{"urls":["stun:a",1]}])").empty());
  EXPECT_TRUE(usable(R"({})").empty());
  const auto approval = TwoFactorApproved::fromApprovalObject(Json::parse(
      R"({"requestId":"r","iceServers":[{"urls":"stun:s"},{"urls":["turns:t"],"username":"u","credential":"c"}]})"));
  ASSERT_TRUE(approval && approval->iceServers);
  EXPECT_EQ(approval->iceServers->size(), 2u) << "the viewer keeps every entry of its approval";
  EXPECT_EQ(Json::parse(approval->toJson().dump())["iceServers"][1]["credential"], "c");
}

TEST(SignalingValues, CandidateConventions) {
  const auto delivered = [](const std::string& candidate) {
    return receiveAs<RtcIceDelivered>(hostIntake,
                                      R"({"type":"rtc_ice","sessionId":"s","fromDeviceId":"v","candidate":)" +
                                          candidate + "}");
  };
  EXPECT_EQ(delivered(R"({"candidate":"c"})")->candidate.sdpMLineIndex, 0);
  // Null counts as absent for both fields, but only the index has a default: sdpMid stays empty
  // and sdpMLineIndex becomes 0.
  EXPECT_EQ(delivered(R"({"candidate":"c","sdpMLineIndex":null,"sdpMid":null})")->candidate,
            (IceCandidate{"c", std::nullopt, 0}));
  // The largest accepted index, 2^31 - 1; the drop table holds the next value up. An integer out
  // of range drops the frame, while a text in the same place falls back to 0.
  EXPECT_EQ(delivered(R"({"candidate":"c","sdpMLineIndex":2147483647})")->candidate.sdpMLineIndex, 2147483647);
  EXPECT_EQ(delivered(R"({"candidate":"c","sdpMLineIndex":"1"})")->candidate.sdpMLineIndex, 0)
      << "an ill-typed optional index takes the default";

  // The two senders write absent fields differently. The host fills sdpMid with "0" and leaves the
  // index key out, while the viewer writes both keys as null.
  const IceCandidate bare{"c", std::nullopt, std::nullopt};
  const Json fromHost = RtcIceSent{"v", "s", bare}.toJson(CandidateSender::Host).at("candidate");
  EXPECT_EQ(fromHost.at("sdpMid"), "0");
  EXPECT_FALSE(fromHost.contains("sdpMLineIndex"));
  const Json fromViewer = RtcIceSent{"h", "s", bare}.toJson(CandidateSender::Viewer).at("candidate");
  EXPECT_TRUE(fromViewer.at("sdpMid").is_null());
  EXPECT_TRUE(fromViewer.at("sdpMLineIndex").is_null());

  const std::string atLimit(kCandidateTextLimit, 'c');
  EXPECT_TRUE(hostAcceptsCandidateText(atLimit));
  EXPECT_FALSE(hostAcceptsCandidateText(atLimit + "c"));
  EXPECT_TRUE(viewerAcceptsCandidateText(atLimit));
  EXPECT_FALSE(viewerAcceptsCandidateText(atLimit + "c"));
  EXPECT_FALSE(viewerAcceptsCandidateText(""));
  const std::string wide = repeated("é", kCandidateTextLimit);  // 2 bytes, 1 character each
  EXPECT_FALSE(hostAcceptsCandidateText(wide));
  EXPECT_TRUE(viewerAcceptsCandidateText(wide));
}

// The required key depends on the receiver: the host needs fromDeviceId and may lack the session,
// the viewer needs sessionId and may lack the sender. A reason that is not text is read as absent
// and does not drop the hangup.
TEST(SignalingValues, HangupConventions) {
  const auto toHost = receiveAs<RtcHangupToHost>(
      hostIntake, R"({"type":"rtc_hangup","fromDeviceId":"v","sessionId":"","reason":1})");
  ASSERT_TRUE(toHost);
  EXPECT_EQ(toHost->sessionId, std::nullopt) << "an empty session id matches any session";
  EXPECT_EQ(toHost->reason, std::nullopt);

  const auto toViewer = receiveAs<RtcHangupToViewer>(viewerIntake, R"({"type":"rtc_hangup","sessionId":"s","reason":"host_busy"})");
  ASSERT_TRUE(toViewer);
  EXPECT_EQ(toViewer->fromDeviceId, std::nullopt);
  EXPECT_TRUE(toViewer->hostBusy());
}

// The viewer is more lenient than the host: an sdp given as plain text reads as empty here, while
// the same shape drops an offer to the host. Code that uses an answer therefore has to expect an
// empty sdp or signature. A missing description type is filled in as "answer".
TEST(SignalingValues, AnswerToViewerReadsMissingPartsAsEmpty) {
  const auto answer = receiveAs<RtcAnswerDelivered>(viewerIntake, R"({"type":"rtc_answer","sessionId":"s","fromHostId":"h","sdp":{"sdp":"v=0"}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sdp, (SessionDescription{"answer", "v=0"}));
  EXPECT_EQ(answer->dtlsSignature, "");
  const auto bare = receiveAs<RtcAnswerDelivered>(viewerIntake, R"({"type":"rtc_answer","sessionId":"s","fromHostId":"h","sdp":"v=0"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->sdp.sdp, "");
}

TEST(SignalingValues, OfferFromViewerWritesNullGrantToken) {
  const Json built = RtcOfferSent{"h", std::nullopt, "s", "sig", SessionDescription{"offer", "v=0"}}.toJson();
  // The key must be present with null, unlike the optional keys in the next test, which are left
  // out altogether. contains() is asserted first because at() throws for a missing key.
  ASSERT_TRUE(built.contains("grantToken"));
  EXPECT_TRUE(built.at("grantToken").is_null());
}

TEST(SignalingValues, BuildersLeaveAbsentOptionalKeysOut) {
  // A braced list of pairs whose first parts are texts becomes a JSON object, so these compare
  // whole bodies and an extra key would fail.
  EXPECT_EQ(AuthOk{}.toJson(), Json({{"type", "auth_ok"}}));
  EXPECT_EQ(HostOffline{}.toJson(), Json({{"type", "host_offline"}}));
  EXPECT_EQ(approvalWithId("r").toJson(), Json({{"type", "2fa_approved"}, {"requestId", "r"}}));
  // The parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ((RtcHangupToHost{"v", std::nullopt, std::nullopt}).toJson(), Json({{"type", "rtc_hangup"}, {"fromDeviceId", "v"}}));
}

TEST(SignalingValues, ApprovalFromStatusPollNeedsNoType) {
  // A polled approval carries status where a pushed frame carries type. The drop table refuses
  // frames without a usable type, so this path needs a reader that does not look for one;
  // requestId is given as in a pushed approval.
  const auto approval = TwoFactorApproved::fromApprovalObject(
      Json{{"status", "APPROVED"}, {"requestId", "r"}, {"grantId", "g"}, {"durationSec", 1800.5}});
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->grantId, "g");
  EXPECT_EQ(approval->durationSec, 1800.5);
}

}  // namespace
}  // namespace quorvex::protocol::signaling
