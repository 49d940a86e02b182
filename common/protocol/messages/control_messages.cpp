#include "control_messages.hpp"

#include <limits>
#include <utility>

#include "catalogue_dispatch.hpp"
#include "common/protocol/base64.hpp"

namespace quorvex::protocol::control {
namespace {

// A message without a type compares as not equal, since an empty optional differs from any text.
bool hasType(const Json& message, std::string_view type) { return messageType(message) == type; }

// For messages that carry nothing but their type; extra fields in the object are ignored.
template <typename Message>
std::optional<Message> typedOnly(const Json& message) {
  if (!hasType(message, Message::kType)) return std::nullopt;
  return Message{};
}

// Accepts "cmd" as another name for "meta". putModifiers writes only "meta", so a message read
// with "cmd" goes out again as "meta".
Modifiers modifiersFrom(const Json& message) {
  return Modifiers{flagField(message, "ctrl"), flagField(message, "alt"), flagField(message, "shift"),
                   flagField(message, "meta") || flagField(message, "cmd")};
}

void putModifiers(Json& message, const Modifiers& modifiers) {
  message["ctrl"] = modifiers.ctrl;
  message["alt"] = modifiers.alt;
  message["shift"] = modifiers.shift;
  message["meta"] = modifiers.meta;
}

Json presetJson(const DisplayPreset& preset) {
  return Json{{"id", preset.id},
              {"title", preset.title},
              {"logicalWidth", preset.logicalWidth},
              {"logicalHeight", preset.logicalHeight},
              {"hiDPI", preset.hiDPI}};
}

// The viewer keeps the elements that are objects and replaces its list only when one is left.
std::optional<std::vector<DisplayPreset>> presetsFrom(const Json& message) {
  // An absent list and a list without usable entries both end as nullopt, so the caller needs only
  // one test to keep its present list.
  const Json* list = listField(message, "presets");
  if (list == nullptr) return std::nullopt;
  std::vector<DisplayPreset> presets;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    // Missing fields do not drop an entry: [5, {"id": "a"}] gives one preset with id "a", an empty
    // title and a size of 0 by 0. Users of the sizes must expect zeros.
    presets.push_back(DisplayPreset{textField(entry, "id").value_or(""), textField(entry, "title").value_or(""),
                                    truncatedNumberField(entry, "logicalWidth").value_or(0),
                                    truncatedNumberField(entry, "logicalHeight").value_or(0),
                                    flagField(entry, "hiDPI")});
  }
  if (presets.empty()) return std::nullopt;
  return presets;
}

}  // namespace

// pin_challenge

Json PinChallenge::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "scheme", scheme);
  putOptional(message, "salt", salt);
  putOptional(message, "nonce", nonce);
  putOptional(message, "iterations", iterations);
  putOptional(message, "sessionId", sessionId);
  putOptional(message, "viewerDtlsFp", viewerDtlsFp);
  putOptional(message, "hostDtlsFp", hostDtlsFp);
  putOptional(message, "logicalWidth", logicalWidth);
  putOptional(message, "logicalHeight", logicalHeight);
  putOptional(message, "platform", platform);
  putOptional(message, "expiresAtMs", expiresAtMs);
  return message;
}

// Only the type is required. An incomplete challenge still parses, so the code that answers it
// must check that the scheme, salt, nonce and iterations are there.
std::optional<PinChallenge> PinChallenge::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  PinChallenge challenge;
  challenge.scheme = textField(message, "scheme");
  challenge.salt = textField(message, "salt");
  challenge.nonce = textField(message, "nonce");
  challenge.iterations = truncatedNumberField(message, "iterations");
  challenge.sessionId = textField(message, "sessionId");
  challenge.viewerDtlsFp = textField(message, "viewerDtlsFp");
  challenge.hostDtlsFp = textField(message, "hostDtlsFp");
  challenge.logicalWidth = truncatedNumberField(message, "logicalWidth");
  challenge.logicalHeight = truncatedNumberField(message, "logicalHeight");
  challenge.platform = textField(message, "platform");
  challenge.expiresAtMs = numberField(message, "expiresAtMs");
  return challenge;
}

// pin_not_configured

Json PinNotConfigured::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "error", error);
  return message;
}

std::optional<PinNotConfigured> PinNotConfigured::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return PinNotConfigured{textField(message, "error")};
}

// pin_ok

Json PinOk::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "platform", platform);
  putOptional(message, "logicalWidth", logicalWidth);
  putOptional(message, "logicalHeight", logicalHeight);
  putOptional(message, "captureWidth", captureWidth);
  putOptional(message, "captureHeight", captureHeight);
  // Written without a presence test because it is a plain bool, whereas the two permission fields
  // below may be unknown.
  message["isKorean"] = isKorean;
  putOptional(message, "accessibilityGranted", accessibilityGranted);
  putOptional(message, "screenCaptureGranted", screenCaptureGranted);
  putOptional(message, "activePresetId", activePresetId);
  // A present but empty list is sent as [], which presetsFrom reads back as no list at all. An
  // empty list therefore cannot be used to clear the viewer's presets.
  if (presets) {
    Json list = Json::array();
    for (const DisplayPreset& preset : *presets) list.push_back(presetJson(preset));
    message["presets"] = std::move(list);
  }
  putOptional(message, "expiresAtMs", expiresAtMs);
  return message;
}

std::optional<PinOk> PinOk::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  PinOk ok;
  ok.platform = textField(message, "platform");
  ok.logicalWidth = truncatedNumberField(message, "logicalWidth");
  ok.logicalHeight = truncatedNumberField(message, "logicalHeight");
  ok.captureWidth = truncatedNumberField(message, "captureWidth");
  ok.captureHeight = truncatedNumberField(message, "captureHeight");
  ok.isKorean = flagField(message, "isKorean");
  // booleanField keeps "not sent" apart from false, so a host that does not report a permission is
  // not taken for one that lacks it. flagField, used for isKorean, gives a plain bool and loses
  // that difference.
  ok.accessibilityGranted = booleanField(message, "accessibilityGranted");
  ok.screenCaptureGranted = booleanField(message, "screenCaptureGranted");
  ok.activePresetId = textField(message, "activePresetId");
  ok.presets = presetsFrom(message);
  ok.expiresAtMs = numberField(message, "expiresAtMs");
  return ok;
}

// pin_failed

PinFailed PinFailed::retry(std::int64_t attemptsRemaining, std::string nonce) {
  // A retry carries the nonce for the next attempt and no lock time.
  return PinFailed{attemptsRemaining, std::move(nonce), std::nullopt};
}

PinFailed PinFailed::lockedOut(std::int64_t lockedRemainingSec) {
  // A lockout is the reverse of a retry: no attempts, no nonce, and the seconds left to wait.
  return PinFailed{0, std::nullopt, lockedRemainingSec};
}

Json PinFailed::toJson() const {
  Json message = messageObject(kType);
  message["attemptsRemaining"] = attemptsRemaining;
  putOptional(message, "nonce", nonce);
  putOptional(message, "lockedRemainingSec", lockedRemainingSec);
  return message;
}

std::optional<PinFailed> PinFailed::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // A missing count reads as 0, the same number a lockout sends. The lock time, not the count,
  // tells the two apart.
  return PinFailed{truncatedNumberField(message, "attemptsRemaining").value_or(0), textField(message, "nonce"),
                   truncatedNumberField(message, "lockedRemainingSec")};
}

// session_expired

Json SessionExpired::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "reason", reason);
  return message;
}

std::optional<SessionExpired> SessionExpired::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return SessionExpired{textField(message, "reason")};
}

// pong

std::optional<std::int64_t> Pong::tsMillis() const { return truncatedNumber(ts); }

Json Pong::toJson() const {
  Json message = messageObject(kType);
  // Held as raw JSON, not as a number, so the value returns to the sender in the form it came in.
  // tsMillis does the conversion for readers that need an integer.
  message["ts"] = ts;
  return message;
}

std::optional<Pong> Pong::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  const auto ts = message.find("ts");
  // A pong without "ts" is still accepted, with null standing in for the value. Sending it again
  // would write an explicit null.
  return Pong{ts == message.end() ? Json(nullptr) : *ts};
}

// display_info

Json DisplayInfo::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "logicalWidth", logicalWidth);
  putOptional(message, "logicalHeight", logicalHeight);
  putOptional(message, "captureWidth", captureWidth);
  putOptional(message, "captureHeight", captureHeight);
  putOptional(message, "activePresetId", activePresetId);
  return message;
}

std::optional<DisplayInfo> DisplayInfo::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // The initialisers are matched by position, and the four sizes come from the same reader, so a
  // swapped pair would compile unnoticed. Keep this order in step with the struct.
  return DisplayInfo{truncatedNumberField(message, "logicalWidth"), truncatedNumberField(message, "logicalHeight"),
                     truncatedNumberField(message, "captureWidth"), truncatedNumberField(message, "captureHeight"),
                     textField(message, "activePresetId")};
}

// ime_state

Json ImeState::toJson() const {
  Json message = messageObject(kType);
  message["isKorean"] = isKorean;
  putOptional(message, "koreanAvailable", koreanAvailable);
  return message;
}

std::optional<ImeState> ImeState::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // Whether Korean input is available may stay unknown, while the current state is always a
  // definite yes or no.
  return ImeState{flagField(message, "isKorean"), booleanField(message, "koreanAvailable")};
}

// host_permissions

Json HostPermissions::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "accessibilityGranted", accessibilityGranted);
  putOptional(message, "screenCaptureGranted", screenCaptureGranted);
  return message;
}

std::optional<HostPermissions> HostPermissions::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return HostPermissions{booleanField(message, "accessibilityGranted"), booleanField(message, "screenCaptureGranted")};
}

// preset_error

Json PresetError::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "error", error);
  return message;
}

std::optional<PresetError> PresetError::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return PresetError{textField(message, "error")};
}

// clipboard_sync

Json ClipboardSync::toJson() const {
  Json message = messageObject(kType);
  message["text"] = text;
  return message;
}

std::optional<ClipboardSync> ClipboardSync::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // Missing text becomes an empty text here, whereas ClipboardSet rejects the message in the same
  // case.
  return ClipboardSync{textField(message, "text").value_or("")};
}

// file_result

Json FileResult::toJson() const {
  Json message = messageObject(kType);
  message["transferId"] = transferId;
  message["fileName"] = fileName;
  putOptional(message, "savedPath", savedPath);
  putOptional(message, "error", error);
  return message;
}

std::optional<FileResult> FileResult::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // The id and name fall back to empty texts so that a result is still delivered; a receiver
  // matching on transferId must cope with an empty one. The path and error stay optional.
  return FileResult{textField(message, "transferId").value_or(""), textField(message, "fileName").value_or(""),
                    textField(message, "savedPath"), textField(message, "error")};
}

// pin_response

Json PinResponse::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "scheme", scheme);
  message["proof"] = proof;
  message["desktopViewer"] = desktopViewer;
  return message;
}

std::optional<PinResponse> PinResponse::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto proof = textField(message, "proof");
  // Without a proof there is nothing to check, so the message is dropped. The scheme may be
  // missing and is passed on as nullopt for the caller to judge.
  if (!proof) return std::nullopt;
  return PinResponse{textField(message, "scheme"), std::move(*proof), flagField(message, "desktopViewer")};
}

// ping

Json Ping::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "ts", ts);
  return message;
}

std::optional<Ping> Ping::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  const auto ts = message.find("ts");
  // Keeps a ping without "ts" apart from one whose "ts" is null; pongFor answers the two
  // differently.
  if (ts == message.end()) return Ping{};
  return Ping{*ts};
}

// Echoes the value unchanged: 12.5 comes back as 12.5 and null as null. Only a ping without the
// field is answered with 0.
Pong pongFor(const Ping& ping) { return Pong{ping.ts.value_or(Json(0))}; }

// request_host_permissions

Json RequestHostPermissions::toJson() const { return messageObject(kType); }
std::optional<RequestHostPermissions> RequestHostPermissions::fromJson(const Json& message) {
  // Goes through the shared helper, as the message has no fields to read.
  return typedOnly<RequestHostPermissions>(message);
}

// set_quality

std::int64_t SetQuality::maxBitrateBps() const {
  // Multiplies by 1000 but clamps at the ends of the 64-bit range, since signed overflow is
  // undefined. 8000 gives 8000000; 9223372036854775 is the largest input still multiplied, and one
  // more returns kMax. Negative input stays negative, so callers must apply their own lower limit.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (maxBitrateKbps > kMax / 1000) return kMax;
  if (maxBitrateKbps < kMin / 1000) return kMin;
  return maxBitrateKbps * 1000;
}

Json SetQuality::toJson() const {
  Json message = messageObject(kType);
  message["fps"] = fps;
  message["maxBitrateKbps"] = maxBitrateKbps;
  message["maxSide"] = maxSide;
  putOptional(message, "showsCursor", showsCursor);
  return message;
}

std::optional<SetQuality> SetQuality::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // Starts from the struct's defaults, and each reader falls back to the value already there. A
  // partial message therefore means defaults for the rest, not the settings of an earlier message.
  SetQuality quality;
  quality.fps = integerField(message, "fps").value_or(quality.fps);
  quality.maxBitrateKbps = integerField(message, "maxBitrateKbps").value_or(quality.maxBitrateKbps);
  quality.maxSide = numberField(message, "maxSide").value_or(quality.maxSide);
  // Left empty when absent, so the receiver can tell "not mentioned" from "hide the cursor".
  quality.showsCursor = booleanField(message, "showsCursor");
  return quality;
}

// set_display_preset

Json SetDisplayPreset::toJson() const {
  Json message = messageObject(kType);
  message["presetId"] = presetId;
  return message;
}

std::optional<SetDisplayPreset> SetDisplayPreset::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto presetId = textField(message, "presetId");
  // There is no default preset to fall back to, so a message without an id is rejected.
  if (!presetId) return std::nullopt;
  return SetDisplayPreset{std::move(*presetId)};
}

// clipboard_set

Json ClipboardSet::toJson() const {
  Json message = messageObject(kType);
  message["text"] = text;
  return message;
}

std::optional<ClipboardSet> ClipboardSet::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto text = textField(message, "text");
  // Rejecting here keeps a malformed message from being taken as a request to set an empty
  // clipboard.
  if (!text) return std::nullopt;
  return ClipboardSet{std::move(*text)};
}

// file_start, file_chunk, file_end

Json FileStart::toJson() const {
  Json message = messageObject(kType);
  message["transferId"] = transferId;
  message["fileName"] = fileName;
  message["totalBytes"] = totalBytes;
  return message;
}

std::optional<FileStart> FileStart::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto transferId = textField(message, "transferId");
  auto fileName = textField(message, "fileName");
  // Both texts are required: later chunks and the end message refer to the transfer by its id
  // alone, and the name appears only here.
  if (!transferId || !fileName) return std::nullopt;
  const std::int64_t total = integerField(message, "totalBytes").value_or(0);
  // Clamps before the cast to unsigned: -5 would otherwise turn into 18446744073709551611. A total
  // of 0 can thus mean an empty file, a missing field or a negative number, so it is no proof of
  // the size.
  return FileStart{std::move(*transferId), std::move(*fileName), total < 1 ? 0 : static_cast<std::uint64_t>(total)};
}

Json FileChunk::toJson() const {
  Json message = messageObject(kType);
  message["transferId"] = transferId;
  // Base64 turns every 3 bytes into 4 characters, so 3000 bytes become 4000. The receiver's limit
  // applies to the longer text and is not checked here; senders must choose their chunk size
  // accordingly.
  message["data"] = encodeBase64(data);
  return message;
}

std::optional<FileChunk> FileChunk::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto transferId = textField(message, "transferId");
  const auto text = textField(message, "data");
  // The length is tested on the encoded text, before decoding, so an oversized chunk costs no
  // decoding work or second buffer.
  if (!transferId || !text || text->size() > kFileChunkDataLimitBytes) return std::nullopt;
  // Decoding is strict: one stray character or missing padding rejects the whole chunk, and no
  // partial data is passed on.
  auto data = decodeBase64(*text);
  if (!data) return std::nullopt;
  return FileChunk{std::move(*transferId), std::move(*data)};
}

Json FileEnd::toJson() const {
  Json message = messageObject(kType);
  message["transferId"] = transferId;
  return message;
}

std::optional<FileEnd> FileEnd::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto transferId = textField(message, "transferId");
  // The id is the only link to the transfer being closed, so it cannot be defaulted.
  if (!transferId) return std::nullopt;
  return FileEnd{std::move(*transferId)};
}

// mouse, scroll, key

std::string_view toText(MouseAction action) {
  switch (action) {
    case MouseAction::move: return "move";
    case MouseAction::drag: return "drag";
    case MouseAction::down: return "down";
    case MouseAction::up: return "up";
    case MouseAction::click: return "click";
    case MouseAction::other: break;
  }
  return "other";
}

std::string_view toText(MouseButton button) {
  switch (button) {
    case MouseButton::right: return "right";
    case MouseButton::middle: return "middle";
    case MouseButton::left: break;
  }
  return "left";
}

std::string_view toText(KeyAction action) {
  switch (action) {
    case KeyAction::down: return "down";
    case KeyAction::up: return "up";
    case KeyAction::tap: return "tap";
    case KeyAction::other: break;
  }
  return "other";
}

MouseAction mouseActionOf(std::string_view text) {
  for (const MouseAction action :
       {MouseAction::move, MouseAction::drag, MouseAction::down, MouseAction::up, MouseAction::click}) {
    if (text == toText(action)) return action;
  }
  return MouseAction::other;
}

MouseButton mouseButtonOf(std::string_view text) {
  if (text == toText(MouseButton::right)) return MouseButton::right;
  if (text == toText(MouseButton::middle)) return MouseButton::middle;
  return MouseButton::left;
}

KeyAction keyActionOf(std::string_view text) {
  for (const KeyAction action : {KeyAction::down, KeyAction::up, KeyAction::tap}) {
    if (text == toText(action)) return action;
  }
  return KeyAction::other;
}

Json Mouse::toJson() const {
  Json message = messageObject(kType);
  message["action"] = toText(action);
  message["button"] = toText(button);
  message["clicks"] = clicks;
  message["x"] = x;
  message["y"] = y;
  putModifiers(message, modifiers);
  return message;
}

std::optional<Mouse> Mouse::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  Mouse mouse;
  // An absent or non-text "action" or "button" keeps the default.
  if (const auto action = textField(message, "action")) mouse.action = mouseActionOf(*action);
  if (const auto button = textField(message, "button")) mouse.button = mouseButtonOf(*button);
  mouse.clicks = integerField(message, "clicks").value_or(mouse.clicks);
  mouse.x = numberField(message, "x").value_or(mouse.x);
  mouse.y = numberField(message, "y").value_or(mouse.y);
  mouse.modifiers = modifiersFrom(message);
  return mouse;
}

Json Scroll::toJson() const {
  Json message = messageObject(kType);
  message["x"] = x;
  message["y"] = y;
  message["dx"] = dx;
  message["dy"] = dy;
  message["isPixel"] = isPixel;
  putModifiers(message, modifiers);
  return message;
}

std::optional<Scroll> Scroll::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  Scroll scroll;
  scroll.x = numberField(message, "x").value_or(scroll.x);
  scroll.y = numberField(message, "y").value_or(scroll.y);
  scroll.dx = numberField(message, "dx").value_or(scroll.dx);
  scroll.dy = numberField(message, "dy").value_or(scroll.dy);
  // A missing flag means true here, unlike the modifier flags, so a sender of non-pixel amounts
  // must send false explicitly.
  scroll.isPixel = booleanField(message, "isPixel").value_or(true);
  scroll.modifiers = modifiersFrom(message);
  return scroll;
}

Json Key::toJson() const {
  Json message = messageObject(kType);
  message["action"] = toText(action);
  if (code && !code->empty()) message["code"] = *code;
  putOptional(message, "keyCode", keyCode);
  message["repeat"] = repeat;
  putModifiers(message, modifiers);
  return message;
}

std::optional<Key> Key::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  Key key;
  if (const auto action = textField(message, "action")) key.action = keyActionOf(*action);
  key.code = textField(message, "code");
  if (key.code && key.code->empty()) key.code.reset();
  key.keyCode = integerField(message, "keyCode");
  key.repeat = flagField(message, "repeat");
  key.modifiers = modifiersFrom(message);
  return key;
}

// text, macro, toggle_ime, release_all_keys

Json TextInput::toJson() const {
  Json message = messageObject(kType);
  message["text"] = text;
  return message;
}

std::optional<TextInput> TextInput::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto text = textField(message, "text");
  // Missing text is an error and not an empty input, in line with ClipboardSet.
  if (!text) return std::nullopt;
  return TextInput{std::move(*text)};
}

Json Macro::toJson() const {
  Json message = messageObject(kType);
  message["name"] = name;
  return message;
}

std::optional<Macro> Macro::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto name = textField(message, "name");
  // Only presence is checked; whether the name is a known macro is left to the receiver.
  if (!name) return std::nullopt;
  return Macro{std::move(*name)};
}

Json ToggleIme::toJson() const { return messageObject(kType); }
std::optional<ToggleIme> ToggleIme::fromJson(const Json& message) { return typedOnly<ToggleIme>(message); }

Json ReleaseAllKeys::toJson() const { return messageObject(kType); }
std::optional<ReleaseAllKeys> ReleaseAllKeys::fromJson(const Json& message) {
  return typedOnly<ReleaseAllKeys>(message);
}

// intake

std::optional<HostInbound> parseHostInbound(WireFrame frame, FrameLimit limit) {
  // The limit comes from the caller, so it can differ between calls, while the viewer's intake
  // below uses one fixed limit.
  const auto message = readMessageObject(frame, limit);
  if (!message) return std::nullopt;
  // The result is the full variant, so target and alternatives are the same type. Taking only
  // "parsed" drops the "known" flag: an unreadable frame, an unknown type and a malformed known
  // message all come back as nullopt.
  return parseCatalogueMessage<HostInbound, HostInbound>(*message).parsed;
}

std::optional<ViewerInbound> parseViewerInbound(WireFrame frame) {
  const auto message = readMessageObject(frame, kViewerControlLimit);
  if (!message) return std::nullopt;
  // Same path as parseHostInbound with the viewer's own list of types; a type found only in the
  // host's list counts as unknown here.
  return parseCatalogueMessage<ViewerInbound, ViewerInbound>(*message).parsed;
}

}  // namespace quorvex::protocol::control
