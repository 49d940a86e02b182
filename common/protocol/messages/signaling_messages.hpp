#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framing_limits.hpp"
#include "json_fields.hpp"
#include "wire_frame.hpp"

// Messages of the signaling socket ("/ws/remote") between host, viewer and relay.
//
// Each message is a struct with its "type" in kType, a builder toJson() and a parser
// fromJson() that gives nothing when the receiver must drop the message. Where the relay
// rewrites a message on the way, the form as sent (…Sent) and as delivered (…Delivered,
// …ToHost, …ToViewer) are separate types.
namespace quorvex::protocol::signaling {

// Once signed in, host and viewer each send "ping" this often.
inline constexpr std::chrono::milliseconds kPingInterval{22'000};

// Close codes by which the relay refuses a device's sign-in for good: the stored token or
// device is gone, or the signature does not match the registered key. Any other close
// makes a device reconnect.
inline constexpr std::uint16_t kCloseSignInRevoked = 4003;
inline constexpr std::uint16_t kCloseSignatureRejected = 4005;
inline constexpr std::uint16_t kCloseTokenInvalid = 4011;

constexpr bool isSignInRefusal(int closeCode) {
  return closeCode == kCloseSignInRevoked || closeCode == kCloseSignatureRejected || closeCode == kCloseTokenInvalid;
}

// The "sdp" object of offers and answers.
struct SessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;

  friend bool operator==(const SessionDescription&, const SessionDescription&) = default;
};

struct IceCandidate {
  std::string candidate;
  std::optional<std::string> sdpMid;
  // 0 … 2^31-1 on receipt; a delivered candidate without one gets 0.
  std::optional<std::int32_t> sdpMLineIndex;

  friend bool operator==(const IceCandidate&, const IceCandidate&) = default;
};

// The two senders spell a missing candidate field differently.
enum class CandidateSender {
  Host,    // writes "0" for a missing "sdpMid"
  Viewer,  // writes null for a missing "sdpMid" or "sdpMLineIndex"
};

// The host counts UTF-8 bytes, the viewer characters and also refuses empty text.
bool hostAcceptsCandidateText(std::string_view candidate);
bool viewerAcceptsCandidateText(std::string_view candidate);

// One ICE server in the browsers' form: "urls" (a text or a list of texts), and for TURN the
// "username" and "credential".
struct IceServer {
  std::vector<std::string> urls;  // empty when the entry had no text "urls"
  std::optional<std::string> username;
  std::optional<std::string> credential;

  friend bool operator==(const IceServer&, const IceServer&) = default;
};

struct HelloChallenge {
  static constexpr std::string_view kType = "hello_challenge";
  std::string nonce;

  Json toJson() const;
  static std::optional<HelloChallenge> fromJson(const Json& message);
  friend bool operator==(const HelloChallenge&, const HelloChallenge&) = default;
};

struct Auth {
  static constexpr std::string_view kType = "auth";
  std::string accessToken;
  std::string deviceId;
  std::int64_t timestamp = 0;  // seconds, a JSON integer
  std::string signature;

  Json toJson() const;
  static std::optional<Auth> fromJson(const Json& message);
  friend bool operator==(const Auth&, const Auth&) = default;
};

struct AuthOk {
  static constexpr std::string_view kType = "auth_ok";
  std::optional<std::vector<std::string>> onlineDeviceIds;  // absent when not a list of text

  Json toJson() const;
  static std::optional<AuthOk> fromJson(const Json& message);
  friend bool operator==(const AuthOk&, const AuthOk&) = default;
};

struct Ping {
  static constexpr std::string_view kType = "ping";

  Json toJson() const;
  static std::optional<Ping> fromJson(const Json& message);
  friend bool operator==(const Ping&, const Ping&) = default;
};

struct PresenceUpdate {
  static constexpr std::string_view kType = "presence_update";
  std::optional<std::vector<std::string>> onlineDeviceIds;

  Json toJson() const;
  static std::optional<PresenceUpdate> fromJson(const Json& message);
  friend bool operator==(const PresenceUpdate&, const PresenceUpdate&) = default;
};

struct AccountDeleted {
  static constexpr std::string_view kType = "account_deleted";

  Json toJson() const;
  static std::optional<AccountDeleted> fromJson(const Json& message);
  friend bool operator==(const AccountDeleted&, const AccountDeleted&) = default;
};

// A device joined the account: its other viewers tell their user, who can remove it.
struct DeviceAdded {
  static constexpr std::string_view kType = "device_added";
  std::string deviceId;
  std::string deviceName;
  std::string role;
  std::string platform;

  Json toJson() const;
  static std::optional<DeviceAdded> fromJson(const Json& message);
  friend bool operator==(const DeviceAdded&, const DeviceAdded&) = default;
};

// The viewer keeps the whole prompt and passes it on; none of its keys is read here.
struct TwoFactorPrompt {
  static constexpr std::string_view kType = "2fa_prompt";
  Json message = Json::object();

  Json toJson() const;
  static std::optional<TwoFactorPrompt> fromJson(const Json& message);
  friend bool operator==(const TwoFactorPrompt&, const TwoFactorPrompt&) = default;
};

struct ApprovedHostKeys {
  std::optional<std::string> publicKey;
  std::optional<std::string> keyFingerprint;

  friend bool operator==(const ApprovedHostKeys&, const ApprovedHostKeys&) = default;
};

// A connection approval: "2fa_approved" on the socket, or the status poll's answer.
struct TwoFactorApproved {
  static constexpr std::string_view kType = "2fa_approved";
  std::string requestId;
  std::optional<std::string> grantToken;
  std::optional<std::string> grantId;
  std::optional<double> durationSec;
  std::optional<std::string> expiresAt;  // ISO-8601 date-time
  std::optional<std::vector<IceServer>> iceServers;
  std::optional<ApprovedHostKeys> host;

  Json toJson() const;
  static std::optional<TwoFactorApproved> fromJson(const Json& message);
  // The same fields without a "type" check, for the approval the status poll returns.
  static std::optional<TwoFactorApproved> fromApprovalObject(const Json& approval);
  friend bool operator==(const TwoFactorApproved&, const TwoFactorApproved&) = default;
};

// "rtc_offer" as the viewer sends it to the relay.
struct RtcOfferSent {
  static constexpr std::string_view kType = "rtc_offer";
  std::string targetHostId;
  std::optional<std::string> grantToken;  // written as null when the approval had none
  std::string sessionId;
  std::string dtlsSignature;
  SessionDescription sdp{"offer", ""};

  Json toJson() const;
  static std::optional<RtcOfferSent> fromJson(const Json& message);
  friend bool operator==(const RtcOfferSent&, const RtcOfferSent&) = default;
};

// The viewer device as registered with the relay, attached to offers it delivers.
struct OfferingViewer {
  std::string deviceId;
  std::string publicKey;
  std::optional<std::string> keyFingerprint;
  std::optional<std::string> deviceName;

  friend bool operator==(const OfferingViewer&, const OfferingViewer&) = default;
};

// "rtc_offer" as the relay delivers it to the host.
struct RtcOfferDelivered {
  static constexpr std::string_view kType = "rtc_offer";
  std::string sessionId;
  std::string grantId;
  std::string dtlsSignature;
  OfferingViewer fromViewer;
  SessionDescription sdp;  // only "sdp" is required; "type" is kept when it is text
  std::optional<std::string> viewerDtlsFp;  // an empty text counts as absent
  std::optional<double> remainingSec;
  std::optional<double> expiresAt;  // milliseconds since the epoch
  std::optional<std::vector<IceServer>> iceServers;

  // Every entry that names at least one URL, in order.
  std::vector<IceServer> usableIceServers() const;

  Json toJson() const;
  static std::optional<RtcOfferDelivered> fromJson(const Json& message);
  friend bool operator==(const RtcOfferDelivered&, const RtcOfferDelivered&) = default;
};

// "rtc_answer" as the host sends it.
struct RtcAnswerSent {
  static constexpr std::string_view kType = "rtc_answer";
  std::string targetViewerId;
  std::string sessionId;
  std::string dtlsSignature;
  SessionDescription sdp{"answer", ""};

  Json toJson() const;
  static std::optional<RtcAnswerSent> fromJson(const Json& message);
  friend bool operator==(const RtcAnswerSent&, const RtcAnswerSent&) = default;
};

// "rtc_answer" as the viewer receives it. A missing description, SDP or signature reads as
// empty, which later fails verification and ends the session.
struct RtcAnswerDelivered {
  static constexpr std::string_view kType = "rtc_answer";
  std::string sessionId;
  std::string fromHostId;
  SessionDescription sdp{"answer", ""};
  std::string dtlsSignature;
  std::optional<std::string> hostDtlsFp;

  Json toJson() const;
  static std::optional<RtcAnswerDelivered> fromJson(const Json& message);
  friend bool operator==(const RtcAnswerDelivered&, const RtcAnswerDelivered&) = default;
};

// "rtc_ice" as either side sends it.
struct RtcIceSent {
  static constexpr std::string_view kType = "rtc_ice";
  std::string targetDeviceId;
  std::string sessionId;
  IceCandidate candidate;

  Json toJson(CandidateSender sender) const;
  static std::optional<RtcIceSent> fromJson(const Json& message);
  friend bool operator==(const RtcIceSent&, const RtcIceSent&) = default;
};

// "rtc_ice" as the relay delivers it to the peer.
struct RtcIceDelivered {
  static constexpr std::string_view kType = "rtc_ice";
  std::string sessionId;
  std::string fromDeviceId;
  IceCandidate candidate;  // sdpMLineIndex always set after parsing

  Json toJson() const;
  static std::optional<RtcIceDelivered> fromJson(const Json& message);
  friend bool operator==(const RtcIceDelivered&, const RtcIceDelivered&) = default;
};

inline constexpr std::string_view kHangupUserExit = "user_exit";
inline constexpr std::string_view kHangupHostBusy = "host_busy";

// "rtc_hangup" as either side sends it.
struct RtcHangupSent {
  static constexpr std::string_view kType = "rtc_hangup";
  std::string targetDeviceId;
  std::optional<std::string> sessionId;  // both programs always send it
  std::optional<std::string> reason;

  Json toJson() const;
  static std::optional<RtcHangupSent> fromJson(const Json& message);
  friend bool operator==(const RtcHangupSent&, const RtcHangupSent&) = default;
};

// "rtc_hangup" as the host receives it.
struct RtcHangupToHost {
  static constexpr std::string_view kType = "rtc_hangup";
  std::string fromDeviceId;
  std::optional<std::string> sessionId;  // an empty text counts as absent
  std::optional<std::string> reason;

  Json toJson() const;
  static std::optional<RtcHangupToHost> fromJson(const Json& message);
  friend bool operator==(const RtcHangupToHost&, const RtcHangupToHost&) = default;
};

// "rtc_hangup" as the viewer receives it.
struct RtcHangupToViewer {
  static constexpr std::string_view kType = "rtc_hangup";
  std::string sessionId;
  std::optional<std::string> fromDeviceId;
  std::optional<std::string> reason;

  bool hostBusy() const { return reason == kHangupHostBusy; }

  Json toJson() const;
  static std::optional<RtcHangupToViewer> fromJson(const Json& message);
  friend bool operator==(const RtcHangupToViewer&, const RtcHangupToViewer&) = default;
};

struct HostOffline {
  static constexpr std::string_view kType = "host_offline";
  std::optional<std::string> error;

  Json toJson() const;
  static std::optional<HostOffline> fromJson(const Json& message);
  friend bool operator==(const HostOffline&, const HostOffline&) = default;
};

// "error": the relay refused a session message.
struct RelayError {
  static constexpr std::string_view kType = "error";
  std::optional<std::string> error;

  Json toJson() const;
  static std::optional<RelayError> fromJson(const Json& message);
  friend bool operator==(const RelayError&, const RelayError&) = default;
};

// A type the viewer does not know: handed on to its listeners unread.
struct UnknownMessage {
  Json message;

  friend bool operator==(const UnknownMessage&, const UnknownMessage&) = default;
};

using HostInbound = std::variant<HelloChallenge, AuthOk, AccountDeleted, RtcOfferDelivered,
                                 RtcIceDelivered, RtcHangupToHost>;

using ViewerInbound =
    std::variant<HelloChallenge, AuthOk, PresenceUpdate, AccountDeleted, DeviceAdded, TwoFactorPrompt,
                 TwoFactorApproved, RtcAnswerDelivered, RtcIceDelivered, RtcHangupToViewer,
                 HostOffline, RelayError, UnknownMessage>;

using RelayInbound =
    std::variant<Auth, Ping, RtcOfferSent, RtcAnswerSent, RtcIceSent, RtcHangupSent>;

// Each receiver's whole intake of one frame: nothing means drop without a reply.
// The host ignores types it does not handle; the viewer hands unknown types on.
std::optional<HostInbound> parseHostInbound(WireFrame frame);
std::optional<ViewerInbound> parseViewerInbound(WireFrame frame);
std::optional<RelayInbound> parseRelayInbound(WireFrame frame,
                                              FrameLimit limit = kHostSignalingFrameLimit);

}  // namespace quorvex::protocol::signaling
