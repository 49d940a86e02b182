#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/protocol/bytes.hpp"
#include "common/protocol/device_platform.hpp"
#include "common/protocol/pin_proof.hpp"
#include "framing_limits.hpp"
#include "json_fields.hpp"
#include "wire_frame.hpp"

// Messages of the "control" data channel between viewer and host.
//
// Viewer-to-host messages are parsed as the host reads them: required keys drop the message
// when missing or ill-typed, optional keys take their defaults. Host-to-viewer messages are
// parsed as the viewer reads them, which requires nothing beyond the "type", so their
// fields are optional where the viewer tells "absent" from a value.
namespace quorvex::protocol::control {

inline constexpr std::string_view kScramScheme = "scram_v2";
inline constexpr std::string_view kPinNotConfiguredText = "대상 Mac에 6자리 보안 PIN이 아직 설정되지 않았습니다.";
inline constexpr std::string_view kSessionExpiredText = "티켓 이용 시간이 종료되었습니다.";
inline constexpr std::string_view kPresetErrorText = "디스플레이 프리셋 전환에 실패했습니다.";

// The viewer's held modifier keys. "cmd" is read as "meta"; only boolean true counts.
struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct DisplayPreset {
  std::string id;
  std::string title;
  std::int64_t logicalWidth = 0;
  std::int64_t logicalHeight = 0;
  bool hiDPI = false;

  friend bool operator==(const DisplayPreset&, const DisplayPreset&) = default;
};

// ---- host → viewer ----

struct PinChallenge {
  static constexpr std::string_view kType = "pin_challenge";
  std::optional<std::string> scheme;
  std::optional<std::string> salt;   // Base64
  std::optional<std::string> nonce;  // Base64
  std::optional<std::int64_t> iterations;
  std::optional<std::string> sessionId;
  std::optional<std::string> viewerDtlsFp;
  std::optional<std::string> hostDtlsFp;
  std::optional<std::int64_t> logicalWidth;
  std::optional<std::int64_t> logicalHeight;
  std::optional<std::string> platform;
  std::optional<double> expiresAtMs;

  std::int64_t iterationsOrDefault() const { return iterations.value_or(kPinIterationsDefault); }

  Json toJson() const;
  static std::optional<PinChallenge> fromJson(const Json& message);
  friend bool operator==(const PinChallenge&, const PinChallenge&) = default;
};

struct PinNotConfigured {
  static constexpr std::string_view kType = "pin_not_configured";
  std::optional<std::string> error;

  Json toJson() const;
  static std::optional<PinNotConfigured> fromJson(const Json& message);
  friend bool operator==(const PinNotConfigured&, const PinNotConfigured&) = default;
};

struct PinOk {
  static constexpr std::string_view kType = "pin_ok";
  std::optional<std::string> platform;
  std::optional<std::int64_t> logicalWidth;
  std::optional<std::int64_t> logicalHeight;
  std::optional<std::int64_t> captureWidth;
  std::optional<std::int64_t> captureHeight;
  bool isKorean = false;  // counts only when boolean true
  std::optional<bool> accessibilityGranted;
  std::optional<bool> screenCaptureGranted;
  std::optional<std::string> activePresetId;
  // Only the elements that are objects; absent when none is.
  std::optional<std::vector<DisplayPreset>> presets;
  std::optional<double> expiresAtMs;

  Json toJson() const;
  static std::optional<PinOk> fromJson(const Json& message);
  friend bool operator==(const PinOk&, const PinOk&) = default;
};

// A wrong proof with attempts left carries a new nonce; a lock-out carries its duration.
struct PinFailed {
  static constexpr std::string_view kType = "pin_failed";
  std::int64_t attemptsRemaining = 0;
  std::optional<std::string> nonce;
  std::optional<std::int64_t> lockedRemainingSec;

  static PinFailed retry(std::int64_t attemptsRemaining, std::string nonce);
  static PinFailed lockedOut(std::int64_t lockedRemainingSec);

  Json toJson() const;
  static std::optional<PinFailed> fromJson(const Json& message);
  friend bool operator==(const PinFailed&, const PinFailed&) = default;
};

struct SessionExpired {
  static constexpr std::string_view kType = "session_expired";
  std::optional<std::string> reason;

  Json toJson() const;
  static std::optional<SessionExpired> fromJson(const Json& message);
  friend bool operator==(const SessionExpired&, const SessionExpired&) = default;
};

// "ts" is whatever the ping carried, of any JSON type.
struct Pong {
  static constexpr std::string_view kType = "pong";
  Json ts = 0;

  // The viewer's reading: a number cut to whole milliseconds.
  std::optional<std::int64_t> tsMillis() const;

  Json toJson() const;
  static std::optional<Pong> fromJson(const Json& message);
  friend bool operator==(const Pong&, const Pong&) = default;
};

struct DisplayInfo {
  static constexpr std::string_view kType = "display_info";
  std::optional<std::int64_t> logicalWidth;
  std::optional<std::int64_t> logicalHeight;
  std::optional<std::int64_t> captureWidth;
  std::optional<std::int64_t> captureHeight;
  std::optional<std::string> activePresetId;

  Json toJson() const;
  static std::optional<DisplayInfo> fromJson(const Json& message);
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct ImeState {
  static constexpr std::string_view kType = "ime_state";
  bool isKorean = false;
  // False when a switch to Korean found no Korean input source on the host; absent otherwise.
  std::optional<bool> koreanAvailable;

  Json toJson() const;
  static std::optional<ImeState> fromJson(const Json& message);
  friend bool operator==(const ImeState&, const ImeState&) = default;
};

struct HostPermissions {
  static constexpr std::string_view kType = "host_permissions";
  std::optional<bool> accessibilityGranted;
  std::optional<bool> screenCaptureGranted;

  Json toJson() const;
  static std::optional<HostPermissions> fromJson(const Json& message);
  friend bool operator==(const HostPermissions&, const HostPermissions&) = default;
};

struct PresetError {
  static constexpr std::string_view kType = "preset_error";
  std::optional<std::string> error;

  Json toJson() const;
  static std::optional<PresetError> fromJson(const Json& message);
  friend bool operator==(const PresetError&, const PresetError&) = default;
};

struct ClipboardSync {
  static constexpr std::string_view kType = "clipboard_sync";
  std::string text;  // absent reads as empty

  Json toJson() const;
  static std::optional<ClipboardSync> fromJson(const Json& message);
  friend bool operator==(const ClipboardSync&, const ClipboardSync&) = default;
};

struct FileResult {
  static constexpr std::string_view kType = "file_result";
  std::string transferId;
  std::string fileName;
  std::optional<std::string> savedPath;  // on success
  std::optional<std::string> error;      // on failure

  Json toJson() const;
  static std::optional<FileResult> fromJson(const Json& message);
  friend bool operator==(const FileResult&, const FileResult&) = default;
};

// ---- viewer → host ----

struct PinResponse {
  static constexpr std::string_view kType = "pin_response";
  std::optional<std::string> scheme;  // not read by the host
  std::string proof;
  bool desktopViewer = false;  // true makes the host capture without the cursor

  Json toJson() const;
  static std::optional<PinResponse> fromJson(const Json& message);
  friend bool operator==(const PinResponse&, const PinResponse&) = default;
};

struct Ping {
  static constexpr std::string_view kType = "ping";
  std::optional<Json> ts;  // kept as received, whatever its type

  Json toJson() const;
  static std::optional<Ping> fromJson(const Json& message);
  friend bool operator==(const Ping&, const Ping&) = default;
};

// The answer to a ping: its "ts" unchanged, or 0 when it had none.
Pong pongFor(const Ping& ping);

struct RequestHostPermissions {
  static constexpr std::string_view kType = "request_host_permissions";

  Json toJson() const;
  static std::optional<RequestHostPermissions> fromJson(const Json& message);
  friend bool operator==(const RequestHostPermissions&, const RequestHostPermissions&) = default;
};

struct SetQuality {
  static constexpr std::string_view kType = "set_quality";
  std::int64_t fps = 60;
  std::int64_t maxBitrateKbps = 14'000;
  double maxSide = 2560;
  std::optional<bool> showsCursor;  // absent leaves the cursor setting unchanged

  // kbit/s as bit/s, saturated at the signed 64-bit range instead of overflowing; the
  // sender's own range clamp then applies to a sane number.
  std::int64_t maxBitrateBps() const;

  Json toJson() const;
  static std::optional<SetQuality> fromJson(const Json& message);
  friend bool operator==(const SetQuality&, const SetQuality&) = default;
};

struct SetDisplayPreset {
  static constexpr std::string_view kType = "set_display_preset";
  std::string presetId;

  Json toJson() const;
  static std::optional<SetDisplayPreset> fromJson(const Json& message);
  friend bool operator==(const SetDisplayPreset&, const SetDisplayPreset&) = default;
};

struct ClipboardSet {
  static constexpr std::string_view kType = "clipboard_set";
  std::string text;

  Json toJson() const;
  static std::optional<ClipboardSet> fromJson(const Json& message);
  friend bool operator==(const ClipboardSet&, const ClipboardSet&) = default;
};

struct FileStart {
  static constexpr std::string_view kType = "file_start";
  std::string transferId;
  std::string fileName;
  std::uint64_t totalBytes = 0;  // absent, not an integer, or below 1: 0

  Json toJson() const;
  static std::optional<FileStart> fromJson(const Json& message);
  friend bool operator==(const FileStart&, const FileStart&) = default;
};

// A chunk whose Base64 text is over kFileChunkDataLimitBytes or not strict Base64 is
// dropped here; what arrives is the decoded piece.
struct FileChunk {
  static constexpr std::string_view kType = "file_chunk";
  std::string transferId;
  Bytes data;

  Json toJson() const;
  static std::optional<FileChunk> fromJson(const Json& message);
  friend bool operator==(const FileChunk&, const FileChunk&) = default;
};

struct FileEnd {
  static constexpr std::string_view kType = "file_end";
  std::string transferId;

  Json toJson() const;
  static std::optional<FileEnd> fromJson(const Json& message);
  friend bool operator==(const FileEnd&, const FileEnd&) = default;
};

// What a "mouse" message asks for. Any other text reads `other`, which the host ignores.
enum class MouseAction { move, drag, down, up, click, other };
// Any other text reads `left`.
enum class MouseButton { left, right, middle };
// What a "key" message asks for. Any other text reads `other`: the host taps an ordinary key
// with it, releases a modifier and leaves the Han/Yeong key alone.
enum class KeyAction { down, up, tap, other };

// The wire texts; `other` is written "other".
std::string_view toText(MouseAction action);
std::string_view toText(MouseButton button);
std::string_view toText(KeyAction action);
MouseAction mouseActionOf(std::string_view text);
MouseButton mouseButtonOf(std::string_view text);
KeyAction keyActionOf(std::string_view text);

struct Mouse {
  static constexpr std::string_view kType = "mouse";
  MouseAction action = MouseAction::move;
  MouseButton button = MouseButton::left;
  std::int64_t clicks = 1;
  double x = 0.5;  // normalized; the input engine clamps
  double y = 0.5;
  Modifiers modifiers;

  Json toJson() const;
  static std::optional<Mouse> fromJson(const Json& message);
  friend bool operator==(const Mouse&, const Mouse&) = default;
};

struct Scroll {
  static constexpr std::string_view kType = "scroll";
  double x = 0.5;
  double y = 0.5;
  double dx = 0;
  double dy = 0;
  bool isPixel = true;  // only boolean false selects lines
  Modifiers modifiers;

  Json toJson() const;
  static std::optional<Scroll> fromJson(const Json& message);
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

struct Key {
  static constexpr std::string_view kType = "key";
  KeyAction action = KeyAction::tap;
  std::optional<std::string> code;   // W3C code; an empty one counts as absent
  std::optional<std::int64_t> keyCode;
  bool repeat = false;
  Modifiers modifiers;

  Json toJson() const;
  static std::optional<Key> fromJson(const Json& message);
  friend bool operator==(const Key&, const Key&) = default;
};

// "text": typed as is.
struct TextInput {
  static constexpr std::string_view kType = "text";
  std::string text;

  Json toJson() const;
  static std::optional<TextInput> fromJson(const Json& message);
  friend bool operator==(const TextInput&, const TextInput&) = default;
};

struct Macro {
  static constexpr std::string_view kType = "macro";
  std::string name;

  Json toJson() const;
  static std::optional<Macro> fromJson(const Json& message);
  friend bool operator==(const Macro&, const Macro&) = default;
};

struct ToggleIme {
  static constexpr std::string_view kType = "toggle_ime";

  Json toJson() const;
  static std::optional<ToggleIme> fromJson(const Json& message);
  friend bool operator==(const ToggleIme&, const ToggleIme&) = default;
};

struct ReleaseAllKeys {
  static constexpr std::string_view kType = "release_all_keys";

  Json toJson() const;
  static std::optional<ReleaseAllKeys> fromJson(const Json& message);
  friend bool operator==(const ReleaseAllKeys&, const ReleaseAllKeys&) = default;
};

using HostInbound =
    std::variant<PinResponse, Ping, RequestHostPermissions, SetQuality, SetDisplayPreset, ClipboardSet,
                 FileStart, FileChunk, FileEnd, Mouse, Scroll, Key, TextInput, Macro, ToggleIme,
                 ReleaseAllKeys>;

using ViewerInbound =
    std::variant<PinChallenge, PinNotConfigured, PinOk, PinFailed, SessionExpired, Pong, DisplayInfo,
                 ImeState, HostPermissions, PresetError, ClipboardSync, FileResult>;

// Each side's intake of one channel message: nothing means ignore without a reply. The host
// passes the limit of its lock state (hostControlLimit); the lock gate itself, which lets
// only "pin_response" through before unlocking, stays with the session.
std::optional<HostInbound> parseHostInbound(WireFrame frame, FrameLimit limit);
std::optional<ViewerInbound> parseViewerInbound(WireFrame frame);

}  // namespace quorvex::protocol::control
