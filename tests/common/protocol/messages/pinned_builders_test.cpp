// Every builder of both catalogues against the message written out by hand, key by key, as
// the other program (or the relay) reads it. nlohmann orders object keys, so each literal is
// compared as JSON, not as text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::protocol {
namespace {

// One case of a table. The builder has already run by the time a Pinned exists, so the struct
// holds its finished output next to the text it must equal.
struct Pinned {
  // A label for failure output only; it is never compared with the "type" key. That leaves room
  // for names such as "rtc_offer without a grant token", which tell apart two cases of one type.
  const char* message;
  Json built;
  // JSON source text. Line breaks and indentation between tokens vanish in parsing, so a long
  // literal may be wrapped, but spaces inside a quoted value count.
  const char* expected;
};

// Compares whole objects, so a missing key, an extra key, or null in place of an absent key each
// fail the case. The order of array elements matters, the order of keys does not. It returns void
// because ASSERT_FALSE needs a function that can return without a value.
void expectPinned(const std::vector<Pinned>& cases) {
  for (const Pinned& c : cases) {
    // With the last argument false, a syntax error gives a discarded value instead of an
    // exception, which lets the next line name the case at fault.
    const Json expected = Json::parse(c.expected, nullptr, false);
    // A typing error in the literal is reported as such and not as a builder mismatch. ASSERT
    // leaves this function at once, so the cases after a broken literal are not compared in that
    // run.
    ASSERT_FALSE(expected.is_discarded()) << c.message << ": the literal itself is not JSON";
    // EXPECT carries on after a mismatch, so one run shows every builder that differs. Numbers
    // compare by value across integer and floating point: a dx built as 0.0 equals the 0 in a
    // literal.
    EXPECT_EQ(c.built, expected) << c.message << " is written as " << c.built.dump();
  }
}

// Covers what host and viewer send to the relay. Much of it concerns optional values, because a
// key holding null and a key left out are different messages here, and which one is right depends
// on the message and on the sender.
TEST(PinnedBuilders, SignalingMessagesOfHostAndViewer) {
  namespace sig = signaling;
  sig::RtcOfferSent offer{"host-1", "grant-token", "grant-7", "c2ln", sig::SessionDescription{"offer", "v=0"}};
  // A copy, so that the two offers differ in the grant token alone and the first still has its
  // token when the table below is built.
  sig::RtcOfferSent offerWithoutGrant = offer;
  // An empty token must still appear on the wire as "grantToken":null; dropping the key would fail
  // the second rtc_offer case.
  offerWithoutGrant.grantToken.reset();
  // Has neither media id nor line index, and goes through toJson once for each sender. The host's
  // form fills in "sdpMid":"0" and leaves sdpMLineIndex out, while the viewer's form writes both
  // keys as null.
  const sig::IceCandidate bare{"candidate:1 1 udp 2122260223 10.0.0.2 5000 typ host", std::nullopt, std::nullopt};
  // The key for the receiver changes with the message: targetHostId in an offer, targetViewerId in
  // an answer, targetDeviceId in candidates and hangups. The values are given by position and are
  // mostly strings, so two swapped arguments would still compile, and it is the literal that shows
  // the mix-up.
  expectPinned({
      {"auth", sig::Auth{"qxa_token", "host-1", 1765000000, "c2lnbmF0dXJl"}.toJson(),
       R"({"type":"auth","accessToken":"qxa_token","deviceId":"host-1","timestamp":1765000000,"signature":"c2lnbmF0dXJl"})"},
      {"ping", sig::Ping{}.toJson(), R"({"type":"ping"})"},
      {"rtc_offer", offer.toJson(),
       R"({"type":"rtc_offer","targetHostId":"host-1","grantToken":"grant-token","sessionId":"grant-7",
           "dtlsSignature":"c2ln","sdp":{"type":"offer","sdp":"v=0"}})"},
      {"rtc_offer without a grant token", offerWithoutGrant.toJson(),
       R"({"type":"rtc_offer","targetHostId":"host-1","grantToken":null,"sessionId":"grant-7",
           "dtlsSignature":"c2ln","sdp":{"type":"offer","sdp":"v=0"}})"},
      {"rtc_answer", sig::RtcAnswerSent{"viewer-1", "grant-7", "c2ln", {"answer", "v=0 a"}}.toJson(),
       R"({"type":"rtc_answer","targetViewerId":"viewer-1","sessionId":"grant-7","dtlsSignature":"c2ln",
           "sdp":{"type":"answer","sdp":"v=0 a"}})"},
      {"rtc_ice from the host", sig::RtcIceSent{"viewer-1", "grant-7", bare}.toJson(sig::CandidateSender::Host),
       R"({"type":"rtc_ice","targetDeviceId":"viewer-1","sessionId":"grant-7",
           "candidate":{"candidate":"candidate:1 1 udp 2122260223 10.0.0.2 5000 typ host","sdpMid":"0"}})"},
      {"rtc_ice from the viewer", sig::RtcIceSent{"host-1", "grant-7", bare}.toJson(sig::CandidateSender::Viewer),
       R"({"type":"rtc_ice","targetDeviceId":"host-1","sessionId":"grant-7",
           "candidate":{"candidate":"candidate:1 1 udp 2122260223 10.0.0.2 5000 typ host","sdpMid":null,
                        "sdpMLineIndex":null}})"},
      {"rtc_ice with its media line", sig::RtcIceSent{"host-1", "s", {"c", "1", 1}}.toJson(sig::CandidateSender::Viewer),
       R"({"type":"rtc_ice","targetDeviceId":"host-1","sessionId":"s",
           "candidate":{"candidate":"c","sdpMid":"1","sdpMLineIndex":1}})"},
      {"rtc_hangup of a leaving viewer", sig::RtcHangupSent{"host-1", "grant-7", "user_exit"}.toJson(),
       R"({"type":"rtc_hangup","targetDeviceId":"host-1","sessionId":"grant-7","reason":"user_exit"})"},
      {"rtc_hangup of a busy host", sig::RtcHangupSent{"viewer-2", "sess-b", "host_busy"}.toJson(),
       R"({"type":"rtc_hangup","targetDeviceId":"viewer-2","sessionId":"sess-b","reason":"host_busy"})"},
  });
}

// Covers what the relay sends. Forwarded messages name the sender (fromViewer, fromHostId,
// fromDeviceId) where the sent ones name a target, so the two sides have separate types even when
// the "type" value is the same, as with rtc_offer.
TEST(PinnedBuilders, SignalingMessagesOfTheRelay) {
  namespace sig = signaling;
  sig::TwoFactorApproved approved;
  approved.requestId = "req_1";
  approved.grantToken = "gt";
  approved.grantId = "grant_1";
  approved.durationSec = 3600;
  // Text in this message, whereas the delivered offer below writes its expiresAt as a number. The
  // shared key name does not mean a shared format.
  approved.expiresAt = "2025-12-06T10:00:00Z";
  // The braces are, from outside in, the vector, one server and its list of urls. The two empty
  // optionals must leave no keys behind, and a single url is still written as an array.
  approved.iceServers = std::vector<sig::IceServer>{{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt}};
  approved.host = sig::ApprovedHostKeys{"a2V5", "ab12"};
  sig::RtcOfferDelivered delivered;
  delivered.sessionId = "grant-7";
  delivered.grantId = "grant-7";
  delivered.dtlsSignature = "c2ln";
  // The Korean device name checks that text outside ASCII reaches the JSON string unchanged; the
  // comparison is on its UTF-8 bytes.
  delivered.fromViewer = sig::OfferingViewer{"viewer-1", "a2V5", "ab12", "노트북"};
  delivered.sdp = sig::SessionDescription{"offer", "v=0"};
  delivered.viewerDtlsFp = "sha-256 AB:CD";
  delivered.remainingSec = 3600;
  // Too large for 32 bits, so a builder that narrowed the value on its way to JSON would fail
  // here.
  delivered.expiresAt = 1765003600000;
  delivered.iceServers = std::vector<sig::IceServer>{{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt}};
  // An empty device list must be written as [], neither null nor left out, as presence_update
  // shows. Argument order differs between similar types: RtcHangupToHost takes the device id
  // before the session id, RtcHangupToViewer the session id first. The empty last argument of
  // RtcAnswerDelivered adds no key.
  expectPinned({
      {"hello_challenge", sig::HelloChallenge{"bm9uY2U="}.toJson(), R"({"type":"hello_challenge","nonce":"bm9uY2U="})"},
      {"auth_ok", sig::AuthOk{std::vector<std::string>{"host-1"}}.toJson(),
       R"({"type":"auth_ok","onlineDeviceIds":["host-1"]})"},
      {"presence_update", sig::PresenceUpdate{std::vector<std::string>{}}.toJson(),
       R"({"type":"presence_update","onlineDeviceIds":[]})"},
      {"account_deleted", sig::AccountDeleted{}.toJson(), R"({"type":"account_deleted"})"},
      {"2fa_approved", approved.toJson(),
       R"({"type":"2fa_approved","requestId":"req_1","grantToken":"gt","grantId":"grant_1","durationSec":3600,
           "expiresAt":"2025-12-06T10:00:00Z","iceServers":[{"urls":["stun:127.0.0.1:3478"]}],
           "host":{"publicKey":"a2V5","keyFingerprint":"ab12"}})"},
      {"rtc_offer to the host", delivered.toJson(),
       R"({"type":"rtc_offer","sessionId":"grant-7","grantId":"grant-7","dtlsSignature":"c2ln",
           "fromViewer":{"deviceId":"viewer-1","publicKey":"a2V5","keyFingerprint":"ab12","deviceName":"노트북"},
           "sdp":{"type":"offer","sdp":"v=0"},"viewerDtlsFp":"sha-256 AB:CD","remainingSec":3600,
           "expiresAt":1765003600000,"iceServers":[{"urls":["stun:127.0.0.1:3478"]}]})"},
      {"rtc_answer to the viewer", sig::RtcAnswerDelivered{"grant-7", "host-1", {"answer", "v=0 a"}, "c2ln", std::nullopt}.toJson(),
       R"({"type":"rtc_answer","sessionId":"grant-7","fromHostId":"host-1","sdp":{"type":"answer","sdp":"v=0 a"},
           "dtlsSignature":"c2ln"})"},
      {"rtc_ice to the peer", sig::RtcIceDelivered{"grant-7", "viewer-1", {"c", "0", 0}}.toJson(),
       R"({"type":"rtc_ice","sessionId":"grant-7","fromDeviceId":"viewer-1",
           "candidate":{"candidate":"c","sdpMid":"0","sdpMLineIndex":0}})"},
      {"rtc_hangup to the host", sig::RtcHangupToHost{"viewer-1", "grant-7", "user_exit"}.toJson(),
       R"({"type":"rtc_hangup","fromDeviceId":"viewer-1","sessionId":"grant-7","reason":"user_exit"})"},
      {"rtc_hangup to the viewer", sig::RtcHangupToViewer{"grant-7", "host-1", "host_busy"}.toJson(),
       R"({"type":"rtc_hangup","sessionId":"grant-7","fromDeviceId":"host-1","reason":"host_busy"})"},
      {"host_offline", sig::HostOffline{"호스트가 오프라인입니다"}.toJson(),
       R"({"type":"host_offline","error":"호스트가 오프라인입니다"})"},
      {"error", sig::RelayError{"grant refused"}.toJson(), R"({"type":"error","error":"grant refused"})"},
  });
}

// Covers what the host sends over the control channel. The larger messages are filled field by
// field, which keeps neighbouring numbers and flags of the same type readable; the small ones are
// built inside the table.
TEST(PinnedBuilders, ControlMessagesOfTheHost) {
  namespace control = protocol::control;
  control::PinChallenge challenge;
  challenge.scheme = "scram_v2";
  challenge.salt = "c2FsdA==";
  challenge.nonce = "bm9uY2U=";
  challenge.iterations = 120000;
  challenge.sessionId = "grant-7";
  challenge.viewerDtlsFp = "sha-256 AB";
  challenge.hostDtlsFp = "sha-256 CD";
  challenge.logicalWidth = 1512;
  challenge.logicalHeight = 982;
  challenge.platform = "linux";
  challenge.expiresAtMs = 1765003600000;
  control::PinOk ok;
  ok.platform = "linux";
  ok.logicalWidth = 1920;
  ok.logicalHeight = 1080;
  ok.captureWidth = 1920;
  ok.captureHeight = 1080;
  ok.isKorean = true;
  ok.accessibilityGranted = true;
  // False among true flags: it shows that a false flag is written out and not omitted, and that it
  // is not confused with accessibilityGranted.
  ok.screenCaptureGranted = false;
  ok.activePresetId = "native";
  // Positional order is id, title, width, height, hiDPI. The false at the end must appear in the
  // nested object as well.
  ok.presets = std::vector<control::DisplayPreset>{{"native", "기본", 1920, 1080, false}};
  ok.expiresAtMs = 1765003600000;
  // Logical and capture sizes differ here, 1512x982 against 3024x1964, exactly double. A builder
  // that mixed up the two pairs would pass pin_ok, where they are equal, but fail on this one.
  control::DisplayInfo info;
  info.logicalWidth = 1512;
  info.logicalHeight = 982;
  info.captureWidth = 3024;
  info.captureHeight = 1964;
  info.activePresetId = "mbp14_retina";
  // The two flags have opposite values, so writing them under each other's keys cannot go
  // unnoticed.
  control::HostPermissions permissions;
  permissions.accessibilityGranted = false;
  permissions.screenCaptureGranted = true;
  // The k...Text constants are compared with their full wording, so editing one of them means
  // editing its literal too. PinFailed has two shapes: retry(4, "bmV3") gives the attempts left
  // and a nonce, lockedOut(60) gives 0 attempts and the seconds, without a nonce. pongFor returns
  // ts as the JSON value it received, even the string "abc", and 0 when the ping had none. A
  // file_result carries savedPath or error, and the empty one is left out.
  expectPinned({
      {"pin_challenge", challenge.toJson(),
       R"({"type":"pin_challenge","scheme":"scram_v2","salt":"c2FsdA==","nonce":"bm9uY2U=","iterations":120000,
           "sessionId":"grant-7","viewerDtlsFp":"sha-256 AB","hostDtlsFp":"sha-256 CD","logicalWidth":1512,
           "logicalHeight":982,"platform":"linux","expiresAtMs":1765003600000})"},
      {"pin_not_configured", control::PinNotConfigured{std::string(control::kPinNotConfiguredText)}.toJson(),
       R"({"type":"pin_not_configured","error":"대상 Mac에 6자리 보안 PIN이 아직 설정되지 않았습니다."})"},
      {"pin_ok", ok.toJson(),
       R"({"type":"pin_ok","platform":"linux","logicalWidth":1920,"logicalHeight":1080,"captureWidth":1920,
           "captureHeight":1080,"isKorean":true,"accessibilityGranted":true,"screenCaptureGranted":false,
           "activePresetId":"native",
           "presets":[{"id":"native","title":"기본","logicalWidth":1920,"logicalHeight":1080,"hiDPI":false}],
           "expiresAtMs":1765003600000})"},
      {"pin_failed with a new nonce", control::PinFailed::retry(4, "bmV3").toJson(),
       R"({"type":"pin_failed","attemptsRemaining":4,"nonce":"bmV3"})"},
      {"pin_failed locked out", control::PinFailed::lockedOut(60).toJson(),
       R"({"type":"pin_failed","attemptsRemaining":0,"lockedRemainingSec":60})"},
      {"session_expired", control::SessionExpired{std::string(control::kSessionExpiredText)}.toJson(),
       R"({"type":"session_expired","reason":"티켓 이용 시간이 종료되었습니다."})"},
      {"pong echoing any ts", control::pongFor(control::Ping{Json("abc")}).toJson(), R"({"type":"pong","ts":"abc"})"},
      {"pong without ts", control::pongFor(control::Ping{}).toJson(), R"({"type":"pong","ts":0})"},
      {"display_info", info.toJson(),
       R"({"type":"display_info","logicalWidth":1512,"logicalHeight":982,"captureWidth":3024,"captureHeight":1964,
           "activePresetId":"mbp14_retina"})"},
      {"ime_state", control::ImeState{true, std::nullopt}.toJson(), R"({"type":"ime_state","isKorean":true})"},
      {"host_permissions", permissions.toJson(),
       R"({"type":"host_permissions","accessibilityGranted":false,"screenCaptureGranted":true})"},
      {"preset_error", control::PresetError{std::string(control::kPresetErrorText)}.toJson(),
       R"({"type":"preset_error","error":"디스플레이 프리셋 전환에 실패했습니다."})"},
      {"clipboard_sync", control::ClipboardSync{"복사한 글"}.toJson(), R"({"type":"clipboard_sync","text":"복사한 글"})"},
      {"file_result saved", control::FileResult{"tx_1_0", "a.txt", "/home/u/Downloads/Quorvex/a.txt", std::nullopt}.toJson(),
       R"({"type":"file_result","transferId":"tx_1_0","fileName":"a.txt","savedPath":"/home/u/Downloads/Quorvex/a.txt"})"},
      {"file_result failed", control::FileResult{"tx_1_0", "a.txt", std::nullopt, "too large"}.toJson(),
       R"({"type":"file_result","transferId":"tx_1_0","fileName":"a.txt","error":"too large"})"},
  });
}

// Covers what the viewer sends: the PIN reply, settings, file transfer and input events. Messages
// without data, such as toggle_ime, consist of their type alone.
TEST(PinnedBuilders, ControlMessagesOfTheViewer) {
  namespace control = protocol::control;
  control::SetQuality quality;
  quality.fps = 30;
  quality.maxBitrateKbps = 8000;
  quality.maxSide = 1920;
  // The false must be written out, since a missing showsCursor would not match the literal.
  quality.showsCursor = false;
  // Modifiers are given in the order ctrl, alt, shift, meta, so {true, false, false, true} means
  // ctrl and meta; an empty {} still writes four false keys. A key event leaves out whichever
  // identifier it lacks: "KeyA" without a number gives code alone, an empty code with 53 gives
  // keyCode alone. File data travels as base64, so the 5 bytes of "hello" become the 8 characters
  // "aGVsbG8=", while totalBytes in file_start is a plain number.
  expectPinned({
      {"pin_response", control::PinResponse{"scram_v2", "cHJvb2Y=", true}.toJson(),
       R"({"type":"pin_response","scheme":"scram_v2","proof":"cHJvb2Y=","desktopViewer":true})"},
      {"ping", control::Ping{Json(1765000000123)}.toJson(), R"({"type":"ping","ts":1765000000123})"},
      {"request_host_permissions", control::RequestHostPermissions{}.toJson(), R"({"type":"request_host_permissions"})"},
      {"set_quality", quality.toJson(),
       R"({"type":"set_quality","fps":30,"maxBitrateKbps":8000,"maxSide":1920,"showsCursor":false})"},
      {"set_display_preset", control::SetDisplayPreset{"native"}.toJson(),
       R"({"type":"set_display_preset","presetId":"native"})"},
      {"clipboard_set", control::ClipboardSet{"붙여넣기"}.toJson(), R"({"type":"clipboard_set","text":"붙여넣기"})"},
      {"file_start", control::FileStart{"tx_1_0", "a.txt", 5}.toJson(),
       R"({"type":"file_start","transferId":"tx_1_0","fileName":"a.txt","totalBytes":5})"},
      {"file_chunk", control::FileChunk{"tx_1_0", bytesOf("hello")}.toJson(),
       R"({"type":"file_chunk","transferId":"tx_1_0","data":"aGVsbG8="})"},
      {"file_end", control::FileEnd{"tx_1_0"}.toJson(), R"({"type":"file_end","transferId":"tx_1_0"})"},
      {"mouse", control::Mouse{control::MouseAction::down, control::MouseButton::right, 2, 0.25, 0.75, {true, false, false, true}}.toJson(),
       R"({"type":"mouse","action":"down","button":"right","clicks":2,"x":0.25,"y":0.75,
           "ctrl":true,"alt":false,"shift":false,"meta":true})"},
      {"scroll", control::Scroll{0.5, 0.5, 0, -120, true, {}}.toJson(),
       R"({"type":"scroll","x":0.5,"y":0.5,"dx":0,"dy":-120,"isPixel":true,
           "ctrl":false,"alt":false,"shift":false,"meta":false})"},
      {"key", control::Key{control::KeyAction::down, "KeyA", std::nullopt, false, {false, false, true, false}}.toJson(),
       R"({"type":"key","action":"down","code":"KeyA","repeat":false,"ctrl":false,"alt":false,"shift":true,"meta":false})"},
      {"key without a code", control::Key{control::KeyAction::up, "", 53, true, {}}.toJson(),
       R"({"type":"key","action":"up","keyCode":53,"repeat":true,"ctrl":false,"alt":false,"shift":false,"meta":false})"},
      {"text", control::TextInput{"안녕"}.toJson(), R"({"type":"text","text":"안녕"})"},
      {"macro", control::Macro{"alt_tab"}.toJson(), R"({"type":"macro","name":"alt_tab"})"},
      {"toggle_ime", control::ToggleIme{}.toJson(), R"({"type":"toggle_ime"})"},
      {"release_all_keys", control::ReleaseAllKeys{}.toJson(), R"({"type":"release_all_keys"})"},
  });
}

}  // namespace
}  // namespace quorvex::protocol
