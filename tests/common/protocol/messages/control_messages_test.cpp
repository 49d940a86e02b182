/*
 * Pins down the wire format of the control messages between host and viewer. The round trips hand
 * a message, its toJson() result and the receiving side's parser to expectRoundTrip. The drop
 * tests feed single frames to parsesAtAll(), which picks the parser and size limit of the receiver
 * named in the case. The value tests mainly go through hostReads() and viewerReads(), which parse
 * a text and unwrap the expected type, to settle which bad fields fall back to a default instead
 * of costing the whole message.
 */
#include "common/protocol/messages/control_messages.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "message_test_support.hpp"

namespace quorvex::protocol::control {
namespace {

using protocol::testing::expectRoundTrip;
using protocol::testing::textFrame;

// The host's parser takes its size limit as an argument, the viewer's does not; these wrappers
// give both the same one-argument shape. The unlocked limit is used so that size never decides a
// round trip.
const auto hostIntake = [](WireFrame frame) { return parseHostInbound(frame, kHostUnlockedControlLimit); };
const auto viewerIntake = [](WireFrame frame) { return parseViewerInbound(frame); };

// The names hold Korean letters and a multiplication sign, so multi-byte UTF-8 goes through the
// round trip as well.
std::vector<DisplayPreset> samplePresets() {
  return {{"native", "기본 해상도", 1512, 982, true}, {"fhd", "1920 × 1080", 1920, 1080, false}};
}

TEST(ControlRoundTrip, MessagesTheViewerReceives) {
  PinChallenge challenge;
  challenge.scheme = std::string(kScramScheme);
  challenge.salt = "c2FsdA==";
  challenge.nonce = "bm9uY2U=";
  challenge.iterations = 120'000;
  challenge.sessionId = "sess_1";
  challenge.viewerDtlsFp = "sha-256 AA";
  challenge.hostDtlsFp = "sha-256 BB";
  challenge.logicalWidth = 1512;
  challenge.logicalHeight = 982;
  challenge.platform = std::string(kPlatformMacos);
  // The half millisecond is exact in a double, so the value can be compared without a tolerance.
  challenge.expiresAtMs = 1700000000123.5;
  expectRoundTrip(challenge, challenge.toJson(), viewerIntake);
  // A default-constructed challenge covers the case where the optional fields are unset.
  expectRoundTrip(PinChallenge{}, PinChallenge{}.toJson(), viewerIntake);

  expectRoundTrip(PinNotConfigured{std::string(kPinNotConfiguredText)},
                  PinNotConfigured{std::string(kPinNotConfiguredText)}.toJson(), viewerIntake);

  PinOk ok;
  ok.platform = "macos";
  ok.logicalWidth = 1512;
  ok.logicalHeight = 982;
  ok.captureWidth = 2560;
  ok.captureHeight = 1662;
  ok.isKorean = true;
  ok.accessibilityGranted = false;
  ok.screenCaptureGranted = true;
  ok.activePresetId = "native";
  ok.presets = samplePresets();
  ok.expiresAtMs = 1700000000000;
  expectRoundTrip(ok, ok.toJson(), viewerIntake);

  expectRoundTrip(PinFailed::retry(3, "bmV3"), PinFailed::retry(3, "bmV3").toJson(), viewerIntake);
  expectRoundTrip(PinFailed::lockedOut(60), PinFailed::lockedOut(60).toJson(), viewerIntake);
  expectRoundTrip(SessionExpired{std::string(kSessionExpiredText)},
                  SessionExpired{std::string(kSessionExpiredText)}.toJson(), viewerIntake);
  // The timestamp is kept as the JSON value it arrived as, so text, null and even a list have to
  // survive, not just numbers.
  for (const Json& ts : {Json(1700000000123), Json("abc"), Json(12.75), Json(nullptr), Json::array({1})}) {
    expectRoundTrip(Pong{ts}, Pong{ts}.toJson(), viewerIntake);
  }
  const DisplayInfo info{1920, 1080, 1920, 1080, "fhd"};
  expectRoundTrip(info, info.toJson(), viewerIntake);
  // The second field is optional: unset and false are different states, and each must come back as
  // itself.
  expectRoundTrip(ImeState{true, std::nullopt}, ImeState{true, std::nullopt}.toJson(), viewerIntake);
  expectRoundTrip(ImeState{false, false}, ImeState{false, false}.toJson(), viewerIntake);
  expectRoundTrip(HostPermissions{true, false}, HostPermissions{true, false}.toJson(), viewerIntake);
  expectRoundTrip(PresetError{std::string(kPresetErrorText)}, PresetError{std::string(kPresetErrorText)}.toJson(),
                  viewerIntake);
  expectRoundTrip(ClipboardSync{"복사한 글"}, ClipboardSync{"복사한 글"}.toJson(), viewerIntake);
  // A result carries either the saved path or the failure text; the field that does not apply
  // stays unset.
  const FileResult saved{"tx_1_0", "a.txt", "/home/me/Downloads/Quorvex/a.txt", std::nullopt};
  expectRoundTrip(saved, saved.toJson(), viewerIntake);
  const FileResult failed{"tx_1_1", "b.bin", std::nullopt, "파일이 너무 큽니다"};
  expectRoundTrip(failed, failed.toJson(), viewerIntake);
}

TEST(ControlRoundTrip, MessagesTheHostReceives) {
  const PinResponse response{std::string(kScramScheme), "cHJvb2Y=", true};
  expectRoundTrip(response, response.toJson(), hostIntake);
  expectRoundTrip(Ping{Json(1700000000000)}, Ping{Json(1700000000000)}.toJson(), hostIntake);
  expectRoundTrip(Ping{}, Ping{}.toJson(), hostIntake);
  expectRoundTrip(RequestHostPermissions{}, RequestHostPermissions{}.toJson(), hostIntake);
  const SetQuality quality{30, 4'000, 1440, false};
  expectRoundTrip(quality, quality.toJson(), hostIntake);
  expectRoundTrip(SetDisplayPreset{"fhd"}, SetDisplayPreset{"fhd"}.toJson(), hostIntake);
  expectRoundTrip(ClipboardSet{"text"}, ClipboardSet{"text"}.toJson(), hostIntake);
  const FileStart start{"tx_1700000000000000_0", "보고서.pdf", 1'048'576};
  expectRoundTrip(start, start.toJson(), hostIntake);
  // Chunk data is binary but travels as padded Base64 text. These four bytes, which include a zero
  // and values above 0x7f, become AP8QgA==.
  const FileChunk chunk{"tx_1", Bytes{0x00, 0xff, 0x10, 0x80}};
  expectRoundTrip(chunk, chunk.toJson(), hostIntake);
  expectRoundTrip(FileEnd{"tx_1"}, FileEnd{"tx_1"}.toJson(), hostIntake);
  const Mouse mouse{MouseAction::down, MouseButton::right, 2, 0.25, 0.75, Modifiers{true, false, true, false}};
  expectRoundTrip(mouse, mouse.toJson(), hostIntake);
  const Scroll scroll{0.1, 0.9, -12.5, 40, false, Modifiers{false, true, false, true}};
  expectRoundTrip(scroll, scroll.toJson(), hostIntake);
  // keyCode 0 is a real value here and must not be mistaken for an absent one.
  const Key key{KeyAction::down, "KeyA", 0, true, Modifiers{false, false, false, true}};
  expectRoundTrip(key, key.toJson(), hostIntake);
  // A key may also come without a code string, identified by its number alone.
  const Key byKeyCode{KeyAction::up, std::nullopt, 53, false, Modifiers{}};
  expectRoundTrip(byKeyCode, byKeyCode.toJson(), hostIntake);
  expectRoundTrip(TextInput{"안녕하세요"}, TextInput{"안녕하세요"}.toJson(), hostIntake);
  expectRoundTrip(Macro{"select_all"}, Macro{"select_all"}.toJson(), hostIntake);
  expectRoundTrip(ToggleIme{}, ToggleIme{}.toJson(), hostIntake);
  expectRoundTrip(ReleaseAllKeys{}, ReleaseAllKeys{}.toJson(), hostIntake);
}

// ---- messages each side drops ----

enum class Receiver { LockedHost, UnlockedHost, Viewer };

// One frame that its receiver must refuse. The rule text only labels a failure, and binary
// defaults to false so that text frames can leave it out.
struct DropCase {
  const char* rule;
  Receiver receiver;
  std::string frame;
  bool binary = false;
};

// A locked and an unlocked host share one parser and differ only in the limit passed to it.
bool parsesAtAll(const DropCase& c) {
  const WireFrame frame{c.frame, c.binary};
  switch (c.receiver) {
    case Receiver::LockedHost:
      return parseHostInbound(frame, hostControlLimit(false)).has_value();
    case Receiver::UnlockedHost:
      return parseHostInbound(frame, hostControlLimit(true)).has_value();
    case Receiver::Viewer:
      return parseViewerInbound(frame).has_value();
  }
  // Reached only with a value outside the enum; true makes such a case fail the drop test instead
  // of passing unnoticed.
  return true;
}

std::string withText(const std::string& head, const std::string& body, const std::string& tail) {
  return head + body + tail;
}

// Pads with A until the whole frame, not just the body, has totalBytes bytes. With the 32-byte
// pin_response head and the 2-byte tail, 8,193 leaves 8,159 fillers. totalBytes must be at least
// head plus tail, or the unsigned subtraction wraps and the string constructor throws.
std::string sizedTo(const std::string& head, std::size_t totalBytes, const std::string& tail) {
  return head + std::string(totalBytes - head.size() - tail.size(), 'A') + tail;
}

std::vector<DropCase> controlDropCases() {
  const std::string proofHead = R"({"type":"pin_response","proof":")";
  const std::string chunkHead = R"({"type":"file_chunk","transferId":"tx","data":")";
  std::string wideText;
  // The body alone reaches the viewer's limit, each character taking three bytes in UTF-8; head
  // and tail then carry the frame over it.
  for (std::size_t i = 0; i < kViewerControlLimitChars; ++i) wideText += "가";
  // Each frame should be wrong in one way only, or another rule could drop it and hide a
  // regression. The oversized chunk holds 262,148 characters, four above the limit, so its length
  // is still a multiple of four and valid Base64. The 40 nested lists are balanced, so only their
  // depth counts. The line break stays a JSON escape inside the raw string, so the JSON is valid
  // and the line feed first appears in the decoded data.
  return {
      {"binary message", Receiver::UnlockedHost, R"({"type":"ping"})", true},
      {"binary message", Receiver::Viewer, R"({"type":"pong","ts":1})", true},
      {"locked host: over 8,192 bytes", Receiver::LockedHost, sizedTo(proofHead, 9'000, R"("})")},
      {"locked host: one byte over", Receiver::LockedHost, sizedTo(proofHead, 8'193, R"("})")},
      {"unlocked host: over 3,145,728 bytes", Receiver::UnlockedHost,
       sizedTo(R"({"type":"clipboard_set","text":")", 3'145'729, R"("})")},
      {"viewer: over 3,145,728 characters", Receiver::Viewer,
       withText(R"({"type":"clipboard_sync","text":")", wideText, R"("})")},
      {"not JSON", Receiver::UnlockedHost, "ping"},
      {"not JSON", Receiver::Viewer, R"({"type":"pong")"},
      {"JSON list", Receiver::UnlockedHost, R"([{"type":"ping"}])"},
      {"JSON number", Receiver::Viewer, "42"},
      {"no type", Receiver::UnlockedHost, R"({"ts":1})"},
      {"type not text", Receiver::Viewer, R"({"type":["pong"]})"},
      {"unknown type on the host", Receiver::UnlockedHost, R"({"type":"hello"})"},
      {"unknown type on the viewer", Receiver::Viewer, R"({"type":"pin_response","proof":"p"})"},
      {"nested too deep", Receiver::UnlockedHost,
       R"({"type":"ping","ts":)" + std::string(40, '[') + std::string(40, ']') + "}"},
      {"pin_response without proof", Receiver::LockedHost, R"({"type":"pin_response","scheme":"scram_v2"})"},
      {"pin_response proof not text", Receiver::LockedHost, R"({"type":"pin_response","proof":123456})"},
      {"set_display_preset without presetId", Receiver::UnlockedHost, R"({"type":"set_display_preset"})"},
      {"set_display_preset presetId not text", Receiver::UnlockedHost, R"({"type":"set_display_preset","presetId":1})"},
      {"clipboard_set text not text", Receiver::UnlockedHost, R"({"type":"clipboard_set","text":null})"},
      {"file_start without fileName", Receiver::UnlockedHost, R"({"type":"file_start","transferId":"tx","totalBytes":3})"},
      {"file_start transferId not text", Receiver::UnlockedHost, R"({"type":"file_start","transferId":7,"fileName":"a"})"},
      {"file_chunk without data", Receiver::UnlockedHost, R"({"type":"file_chunk","transferId":"tx"})"},
      {"file_chunk data over 262,144 bytes", Receiver::UnlockedHost, sizedTo(chunkHead, chunkHead.size() + 262'148 + 2, R"("})")},
      {"file_chunk data with a line break", Receiver::UnlockedHost, chunkHead + R"(QUJD\nREVG"})"},
      {"file_chunk data outside the alphabet", Receiver::UnlockedHost, chunkHead + R"(QUJD-EVG"})"},
      {"file_chunk data badly padded", Receiver::UnlockedHost, chunkHead + R"(QUJDRA"})"},
      {"file_end without transferId", Receiver::UnlockedHost, R"({"type":"file_end"})"},
      {"text without text", Receiver::UnlockedHost, R"({"type":"text"})"},
      {"text not text", Receiver::UnlockedHost, R"({"type":"text","text":["a"]})"},
      {"macro without name", Receiver::UnlockedHost, R"({"type":"macro"})"},
      {"macro name not text", Receiver::UnlockedHost, R"({"type":"macro","name":true})"},
  };
}

TEST(ControlDrops, EveryRuleDropsTheMessage) {
  for (const DropCase& c : controlDropCases()) {
    // EXPECT rather than ASSERT, so one run reports every rule that lets its frame through.
    EXPECT_FALSE(parsesAtAll(c)) << "should have been dropped: " << c.rule;
  }
}

TEST(ControlDrops, LimitsAreInclusive) {
  const std::string proofHead = R"({"type":"pin_response","proof":")";
  // The frame is exactly as long as the limit: 8,192 - 32 - 2 = 8,158 characters of proof. It is
  // accepted although the proof is mere filler, because the parser does not verify proofs.
  const std::string atLockedLimit = proofHead + std::string(kLockedControlLimitBytes - proofHead.size() - 2, 'A') + R"("})";
  EXPECT_TRUE(parseHostInbound(textFrame(atLockedLimit), hostControlLimit(false)));

  const std::string chunkHead = R"({"type":"file_chunk","transferId":"tx","data":")";
  // The chunk limit counts the Base64 text, not the decoded bytes: 262,144 characters in groups of
  // four give 65,536 * 3 = 196,608 bytes.
  const std::string atChunkLimit = chunkHead + std::string(kFileChunkDataLimitBytes, 'A') + R"("})";
  const auto chunk = parseHostInbound(textFrame(atChunkLimit), hostControlLimit(true));
  ASSERT_TRUE(chunk);
  EXPECT_EQ(std::get<FileChunk>(*chunk).data.size(), kFileChunkDataLimitBytes / 4 * 3);
}

// ---- how optional keys are read ----

template <typename Message>
Message hostReads(const std::string& text) {
  const auto received = parseHostInbound(textFrame(text), kHostUnlockedControlLimit);
  EXPECT_TRUE(received) << text;
  // ASSERT macros cannot be used in a function that returns a value, so a wrong or dropped message
  // is recorded as a failure and a default Message is returned. The caller's comparison then runs
  // on instead of std::get throwing, which is why Message has to be default-constructible.
  if (!received || !std::holds_alternative<Message>(*received)) {
    ADD_FAILURE() << "not read as expected: " << text;
    return Message{};
  }
  return std::get<Message>(*received);
}

// The viewer's counterpart of hostReads(), with the same fallback.
template <typename Message>
Message viewerReads(const std::string& text) {
  const auto received = parseViewerInbound(textFrame(text));
  if (!received || !std::holds_alternative<Message>(*received)) {
    ADD_FAILURE() << "not read as expected: " << text;
    return Message{};
  }
  return std::get<Message>(*received);
}

// The host's answer repeats ts unchanged, nested objects included. A ping without ts is answered
// with 0, while an explicit null stays null.
TEST(ControlValues, PongEchoesTsWhateverItsType) {
  struct Case {
    const char* ping;
    Json expectedTs;
  };
  const std::vector<Case> cases = {
      {R"({"type":"ping"})", Json(0)},
      {R"({"type":"ping","ts":1700000000123})", Json(1700000000123)},
      {R"({"type":"ping","ts":1700000000123.5})", Json(1700000000123.5)},
      {R"({"type":"ping","ts":"abc"})", Json("abc")},
      {R"({"type":"ping","ts":null})", Json(nullptr)},
      {R"({"type":"ping","ts":{"a":[1]}})", Json{{"a", {1}}}},
  };
  for (const Case& c : cases) {
    const Json pong = pongFor(hostReads<Ping>(c.ping)).toJson();
    EXPECT_EQ(pong.at("ts"), c.expectedTs) << c.ping;
    // JSON equality takes 1 and 1.0 for the same number, so the wire text is compared too; it
    // shows an integer that turned into a float.
    EXPECT_EQ(toWireText(pong.at("ts")), toWireText(c.expectedTs)) << c.ping;
  }
}

// Fractions are cut off, not rounded: .9 still gives ...123. Text and a missing ts give no value
// instead of 0, which would look like a real time.
TEST(ControlValues, ViewerReadsPongTsAsWholeMilliseconds) {
  EXPECT_EQ(viewerReads<Pong>(R"({"type":"pong","ts":1700000000123})").tsMillis(), 1700000000123);
  EXPECT_EQ(viewerReads<Pong>(R"({"type":"pong","ts":1700000000123.9})").tsMillis(), 1700000000123);
  EXPECT_EQ(viewerReads<Pong>(R"({"type":"pong","ts":"1"})").tsMillis(), std::nullopt);
  EXPECT_EQ(viewerReads<Pong>(R"({"type":"pong"})").tsMillis(), std::nullopt);
  // 1e300 is far beyond a 64-bit integer, and casting it would be undefined behaviour, so it must
  // yield no value.
  EXPECT_EQ(viewerReads<Pong>(R"({"type":"pong","ts":1e300})").tsMillis(), std::nullopt);
}

TEST(ControlValues, SetQualityDefaultsAndBitRateOverflow) {
  struct Case {
    const char* message;
    SetQuality expected;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Each field falls back on its own, so one bad value does not reset its neighbours. A fractional
  // fps of 30.5 is refused and becomes 60, whereas maxSide keeps 1440.5. An unsigned bit rate
  // above the signed 64-bit maximum is clamped to that maximum.
  const std::vector<Case> cases = {
      {R"({"type":"set_quality","showsCursor":false})", {60, 14'000, 2560, false}},
      {R"({"type":"set_quality","fps":30.5,"maxBitrateKbps":"9000","maxSide":"1440"})", {60, 14'000, 2560, std::nullopt}},
      {R"({"type":"set_quality","fps":120,"maxSide":500,"showsCursor":"yes"})", {120, 14'000, 500, std::nullopt}},
      {R"({"type":"set_quality","maxSide":1440.5})", {60, 14'000, 1440.5, std::nullopt}},
      {R"({"type":"set_quality","maxBitrateKbps":18446744073709551615})", {60, kMax, 2560, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(hostReads<SetQuality>(c.message), c.expected) << c.message;

  struct BitRate {
    std::int64_t kbps;
    std::int64_t bps;
  };
  // The conversion to bit/s saturates instead of overflowing. kMax / 1000 is
  // 9,223,372,036,854,775, and times 1,000 it still fits; one more would give ...776,000, above
  // the maximum ending in ...775,807, so kMax is returned. Negative rates are multiplied the same
  // way and stop at the minimum.
  const std::vector<BitRate> rates = {
      {14'000, 14'000'000},
      {kMax / 1000, kMax / 1000 * 1000},
      {kMax / 1000 + 1, kMax},
      {kMax, kMax},
      {-5, -5'000},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
  };
  for (const BitRate& rate : rates) {
    SetQuality quality;
    quality.maxBitrateKbps = rate.kbps;
    EXPECT_EQ(quality.maxBitrateBps(), rate.bps) << rate.kbps << " kbit/s";
  }
}

// A size that is negative, fractional or not a number reads as 0, like a missing one, and the
// file_start itself is kept. 4294967296 is 2 to the power of 32, which would turn into 0 if the
// size were cut to 32 bits.
TEST(ControlValues, FileStartTotalBytes) {
  struct Case {
    const char* totalBytes;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"", 0}, {R"(,"totalBytes":0)", 0}, {R"(,"totalBytes":-5)", 0}, {R"(,"totalBytes":"10")", 0},
      {R"(,"totalBytes":10.5)", 0}, {R"(,"totalBytes":1)", 1}, {R"(,"totalBytes":4294967296)", 4294967296},
  };
  for (const Case& c : cases) {
    // Each fragment brings its own leading comma, so the empty one leaves the key out and the JSON
    // stays valid.
    const std::string text = std::string(R"({"type":"file_start","transferId":"tx","fileName":"a")") + c.totalBytes + "}";
    EXPECT_EQ(hostReads<FileStart>(text).totalBytes, c.expected) << text;
  }
}

// "action" and "button" are read into their kinds here, once; the input engine never sees
// their text.
TEST(ControlValues, InputActionsAndButtonsAreReadIntoTheirKinds) {
  struct MouseCase {
    const char* fields;
    MouseAction action;
    MouseButton button;
  };
  // A missing or non-text action gives the default move, while an unknown text gives other, so an
  // unfamiliar action is not taken for a movement. Buttons have no such distinction here: whatever
  // is not recognised becomes left. Matching is case-sensitive, so DOWN is other.
  const std::vector<MouseCase> mice = {
      {"", MouseAction::move, MouseButton::left},
      {R"(,"action":"move","button":"left")", MouseAction::move, MouseButton::left},
      {R"(,"action":"drag","button":"right")", MouseAction::drag, MouseButton::right},
      {R"(,"action":"down","button":"middle")", MouseAction::down, MouseButton::middle},
      {R"(,"action":"up")", MouseAction::up, MouseButton::left},
      {R"(,"action":"click")", MouseAction::click, MouseButton::left},
      {R"(,"action":"hover","button":"other")", MouseAction::other, MouseButton::left},
      {R"(,"action":"DOWN","button":"RIGHT")", MouseAction::other, MouseButton::left},
      {R"(,"action":"","button":"")", MouseAction::other, MouseButton::left},
      {R"(,"action":2,"button":null)", MouseAction::move, MouseButton::left},
  };
  for (const MouseCase& c : mice) {
    const Mouse mouse = hostReads<Mouse>(std::string(R"({"type":"mouse")") + c.fields + "}");
    EXPECT_EQ(mouse.action, c.action) << c.fields;
    EXPECT_EQ(mouse.button, c.button) << c.fields;
  }
  struct KeyCase {
    const char* fields;
    KeyAction action;
  };
  // Keys follow the same pattern with tap as the default: true is not text and gives tap, press is
  // unknown text and gives other.
  const std::vector<KeyCase> keys = {
      {"", KeyAction::tap},
      {R"(,"action":"tap")", KeyAction::tap},
      {R"(,"action":"down")", KeyAction::down},
      {R"(,"action":"up")", KeyAction::up},
      {R"(,"action":"press")", KeyAction::other},
      {R"(,"action":true)", KeyAction::tap},
  };
  for (const KeyCase& c : keys) {
    EXPECT_EQ(hostReads<Key>(std::string(R"({"type":"key","code":"KeyA")") + c.fields + "}").action, c.action)
        << c.fields;
  }
  // Each kind is written as the text it is read from.
  for (const MouseAction action :
       {MouseAction::move, MouseAction::drag, MouseAction::down, MouseAction::up, MouseAction::click}) {
    // The value other is left out of these three loops: hover, DOWN and the empty text all read as
    // it, so no single text leads back to it.
    EXPECT_EQ(mouseActionOf(toText(action)), action) << toText(action);
  }
  for (const MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
    EXPECT_EQ(mouseButtonOf(toText(button)), button) << toText(button);
  }
  for (const KeyAction action : {KeyAction::down, KeyAction::up, KeyAction::tap}) {
    EXPECT_EQ(keyActionOf(toText(action)), action) << toText(action);
  }
}

TEST(ControlValues, InputDefaultsAndModifierFlags) {
  EXPECT_EQ(hostReads<Mouse>(R"({"type":"mouse"})"),
            (Mouse{MouseAction::move, MouseButton::left, 1, 0.5, 0.5, Modifiers{}}));
  // Fields of the wrong type are ignored one by one and the message survives. Even clicks 2.0 is
  // not taken, because a count has to be written as an integer.
  EXPECT_EQ(hostReads<Mouse>(R"({"type":"mouse","x":"0.2","y":null,"clicks":2.0,"action":1})"), Mouse{});

  struct Flags {
    const char* keys;
    Modifiers expected;
  };
  // The expected flags stand in the order ctrl, alt, shift, meta. cmd is a second name for meta
  // and either one sets it, so meta false with cmd true is still true. Only a JSON true counts; 1
  // and "true" do not.
  const std::vector<Flags> flags = {
      {R"("ctrl":true,"alt":true,"shift":true,"meta":true)", {true, true, true, true}},
      {R"("cmd":true)", {false, false, false, true}},
      {R"("meta":false,"cmd":true)", {false, false, false, true}},
      {R"("ctrl":"true","alt":1,"shift":null,"meta":"yes")", {false, false, false, false}},
  };
  for (const Flags& f : flags) {
    EXPECT_EQ(hostReads<Key>(std::string(R"({"type":"key",)") + f.keys + "}").modifiers, f.expected) << f.keys;
    EXPECT_EQ(hostReads<Scroll>(std::string(R"({"type":"scroll",)") + f.keys + "}").modifiers, f.expected) << f.keys;
  }

  // A value that is not a boolean leaves isPixel at true; only a real false switches it off.
  EXPECT_EQ(hostReads<Scroll>(R"({"type":"scroll","isPixel":"no"})").isPixel, true);
  EXPECT_EQ(hostReads<Scroll>(R"({"type":"scroll","isPixel":false})").isPixel, false);
  // An empty code is read as absent, so the key is left with its keyCode alone.
  EXPECT_EQ(hostReads<Key>(R"({"type":"key","code":"","keyCode":53})"),
            (Key{KeyAction::tap, std::nullopt, 53, false, Modifiers{}}));
  EXPECT_FALSE((Key{KeyAction::down, "", std::nullopt, false, Modifiers{}}.toJson().contains("code")))
      << "an empty code is left out";
  // The text "true" does not switch the flag on; it stays false.
  EXPECT_FALSE(hostReads<PinResponse>(R"({"type":"pin_response","proof":"p","desktopViewer":"true"})").desktopViewer);
}

TEST(ControlValues, ViewerReadsHostReports) {
  // Sizes and iterations drop their fraction (1440.7 gives 1440, 99999.9 gives 99,999), and a
  // height sent as text counts as absent.
  const PinChallenge challenge = viewerReads<PinChallenge>(
      R"({"type":"pin_challenge","logicalWidth":1440.7,"logicalHeight":"900","iterations":99999.9})");
  EXPECT_EQ(challenge.logicalWidth, 1440);
  EXPECT_EQ(challenge.logicalHeight, std::nullopt);
  EXPECT_EQ(challenge.iterationsOrDefault(), 99'999);
  // Without an iteration count the viewer falls back to 120,000.
  EXPECT_EQ(viewerReads<PinChallenge>(R"({"type":"pin_challenge"})").iterationsOrDefault(), 120'000);

  // isKorean is a plain flag and falls back to false, but a permission of the wrong type stays
  // unset, so unknown is not shown as denied. In the preset list the bare 1 is skipped, and the
  // object with missing fields is kept with an empty name, height 0 and false.
  const PinOk ok = viewerReads<PinOk>(
      R"({"type":"pin_ok","isKorean":"true","accessibilityGranted":1,"presets":[1,{"id":"fhd","logicalWidth":1920}]})");
  EXPECT_FALSE(ok.isKorean);
  EXPECT_EQ(ok.accessibilityGranted, std::nullopt);
  ASSERT_TRUE(ok.presets);
  EXPECT_EQ(*ok.presets, (std::vector<DisplayPreset>{{"fhd", "", 1920, 0, false}}));
  EXPECT_EQ(viewerReads<PinOk>(R"({"type":"pin_ok","presets":["native"]})").presets, std::nullopt)
      << "a list without objects keeps the viewer's own presets";

  // The viewer tolerates missing keys where the host would drop the message: no attempt count
  // reads as 0, and a clipboard_sync without text as an empty text.
  EXPECT_EQ(viewerReads<PinFailed>(R"({"type":"pin_failed"})"), (PinFailed{0, std::nullopt, std::nullopt}));
  EXPECT_EQ(viewerReads<ClipboardSync>(R"({"type":"clipboard_sync"})").text, "");
}

TEST(ControlValues, BuildersLeaveAbsentOptionalKeysOut) {
  // Whole objects are compared, so an absent field written as null would fail here just like a
  // wrong value. A lockout still sends attemptsRemaining, as 0.
  EXPECT_EQ(PinFailed::retry(4, "n").toJson(),
            Json({{"type", "pin_failed"}, {"attemptsRemaining", 4}, {"nonce", "n"}}));
  EXPECT_EQ(PinFailed::lockedOut(60).toJson(),
            Json({{"type", "pin_failed"}, {"attemptsRemaining", 0}, {"lockedRemainingSec", 60}}));
  EXPECT_EQ((FileResult{"tx", "a", "/p", std::nullopt}.toJson()),
            Json({{"type", "file_result"}, {"transferId", "tx"}, {"fileName", "a"}, {"savedPath", "/p"}}));
  EXPECT_FALSE(SetQuality{}.toJson().contains("showsCursor"));
  EXPECT_FALSE(Ping{}.toJson().contains("ts"));
}

TEST(ControlValues, InvalidUtf8InABuiltMessageIsReplacedNotThrown) {
  // POSIX file names are plain bytes and need not be UTF-8, while a strict JSON writer throws on
  // these two. The bytes have to be replaced on writing, so that the result still reaches the
  // viewer as a message it can parse.
  const std::string wire = toWireText(FileResult{"tx", std::string("\xff\xfe.txt"), std::nullopt, "x"}.toJson());
  EXPECT_TRUE(parseViewerInbound(textFrame(wire)));
}

}  // namespace
}  // namespace quorvex::protocol::control
