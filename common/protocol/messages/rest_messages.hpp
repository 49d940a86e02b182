#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_fields.hpp"

// Bodies of the relay's REST calls, as host, viewer and relay write and read them.
//
// Like the signaling catalogue, each body is a struct with a builder toJson() and a parser
// fromJson() that gives nothing when a key the reader cannot do without is missing or of
// another JSON type. Optional keys read as absent when they are not of their type.
namespace quorvex::protocol::rest {

// Paths below the REST base.
inline constexpr std::string_view kPairingCreatePath = "/v1/remote/pairing/create";
inline constexpr std::string_view kPairingClaimPath = "/v1/remote/pairing/claim";
inline constexpr std::string_view kWebSessionPath = "/v1/remote/auth/web-session";
inline constexpr std::string_view kAuthPollPath = "/v1/remote/auth/poll";
inline constexpr std::string_view kReviewerLoginPath = "/v1/remote/auth/reviewer-login";
inline constexpr std::string_view kDeviceRegisterPath = "/v1/remote/devices/register";
inline constexpr std::string_view kDevicesPath = "/v1/remote/devices";
// Followed by a device id: DELETE removes that device.
inline constexpr std::string_view kDevicePathPrefix = "/v1/remote/devices/";
inline constexpr std::string_view kAccountPath = "/v1/remote/account";
inline constexpr std::string_view kTwoFactorCreatePath = "/v1/remote/2fa/create";
// Takes "?requestId=" and the query-encoded id.
inline constexpr std::string_view kTwoFactorStatusPath = "/v1/remote/2fa/status";
inline constexpr std::string_view kTwoFactorApprovePath = "/v1/remote/2fa/approve";
inline constexpr std::string_view kBootstrapPath = "/v1/apps/app-51-quorvex/bootstrap";

// Values of "status" in the browser sign-in poll and the approval status answers.
inline constexpr std::string_view kStatusPending = "PENDING";
inline constexpr std::string_view kStatusCompleted = "COMPLETED";
inline constexpr std::string_view kStatusExpired = "EXPIRED";
inline constexpr std::string_view kStatusApproved = "APPROVED";
inline constexpr std::string_view kStatusUsed = "USED";

// Values of "role" in a device registration.
inline constexpr std::string_view kRoleHost = "host";
inline constexpr std::string_view kRoleViewer = "viewer";

// Both programs send this with every registration.
inline constexpr std::string_view kAppVersion = "1.1.0";

// The "account" object of a sign-in answer.
struct AccountSummary {
  std::string accountId;
  std::optional<std::string> displayName;  // absent when null or not text
  std::optional<std::string> email;

  friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};

// The answer of every sign-in: reviewer login, pairing claim and a completed browser poll.
struct SignInAnswer {
  std::string accessToken;
  AccountSummary account;

  Json toJson() const;
  // Needs "accessToken" text and "account" with "accountId" text.
  static std::optional<SignInAnswer> fromJson(const Json& answer);
  friend bool operator==(const SignInAnswer&, const SignInAnswer&) = default;
};

struct PairingCreateAnswer {
  std::string pairingCode;
  std::optional<std::int64_t> expiresInSec;

  Json toJson() const;
  static std::optional<PairingCreateAnswer> fromJson(const Json& answer);
  friend bool operator==(const PairingCreateAnswer&, const PairingCreateAnswer&) = default;
};

struct PairingClaimRequest {
  std::string pairingCode;

  Json toJson() const;
  static std::optional<PairingClaimRequest> fromJson(const Json& body);
  friend bool operator==(const PairingClaimRequest&, const PairingClaimRequest&) = default;
};

struct WebSessionRequest {
  std::string provider;
  std::string pollChallenge;

  Json toJson() const;
  static std::optional<WebSessionRequest> fromJson(const Json& body);
  friend bool operator==(const WebSessionRequest&, const WebSessionRequest&) = default;
};

struct WebSessionAnswer {
  std::optional<std::string> launchUrl;
  std::optional<std::int64_t> expiresInSec;

  Json toJson() const;
  static std::optional<WebSessionAnswer> fromJson(const Json& answer);
  friend bool operator==(const WebSessionAnswer&, const WebSessionAnswer&) = default;
};

struct AuthPollRequest {
  std::string pollVerifier;

  Json toJson() const;
  static std::optional<AuthPollRequest> fromJson(const Json& body);
  friend bool operator==(const AuthPollRequest&, const AuthPollRequest&) = default;
};

// One answer of the browser sign-in poll. A missing or non-text "status" reads as
// "EXPIRED"; a completed poll also carries a sign-in answer.
struct AuthPollAnswer {
  std::string status{kStatusExpired};
  std::optional<SignInAnswer> signIn;

  bool completed() const { return status == kStatusCompleted; }
  bool expired() const { return status == kStatusExpired; }

  Json toJson() const;
  static std::optional<AuthPollAnswer> fromJson(const Json& answer);
  friend bool operator==(const AuthPollAnswer&, const AuthPollAnswer&) = default;
};

struct ReviewerLoginRequest {
  std::string email;
  std::string password;

  Json toJson() const;
  static std::optional<ReviewerLoginRequest> fromJson(const Json& body);
  friend bool operator==(const ReviewerLoginRequest&, const ReviewerLoginRequest&) = default;
};

// A device's registration: its key, signed over the registration statement.
struct DeviceRegistration {
  std::string deviceName;
  std::string platform;
  std::string role;
  std::string ed25519PublicKey;
  std::int64_t timestamp = 0;  // whole Unix seconds, a JSON integer
  std::string signature;
  std::string osVersion;
  std::string appVersion{kAppVersion};

  Json toJson() const;
  // Needs "platform", "role", "ed25519PublicKey" and "signature" as text and an integer
  // "timestamp"; the descriptive keys read as empty when absent.
  static std::optional<DeviceRegistration> fromJson(const Json& body);
  friend bool operator==(const DeviceRegistration&, const DeviceRegistration&) = default;
};

// A registered device as the relay describes it.
struct RegisteredDevice {
  std::string deviceId;
  std::string deviceName;
  std::string platform;
  std::string role;
  std::string publicKey;
  std::string keyFingerprint;

  friend bool operator==(const RegisteredDevice&, const RegisteredDevice&) = default;
};

// The registration's answer: {"device": {...}, "deviceAccessToken": ...}. The token is bound
// to the registered device (removing the device revokes it); a client keeps it in place of
// the token it registered with. Relays that do not bind tokens leave it out.
struct DeviceRegistrationAnswer {
  RegisteredDevice device;
  std::optional<std::string> deviceAccessToken;

  Json toJson() const;
  // Needs "device" with "deviceId" text; the other keys of the device read as empty.
  static std::optional<DeviceRegistrationAnswer> fromJson(const Json& answer);
  friend bool operator==(const DeviceRegistrationAnswer&, const DeviceRegistrationAnswer&) = default;
};

struct TwoFactorCreateRequest {
  std::optional<std::string> viewerDeviceId;  // written as null when the viewer has none
  std::string hostDeviceId;

  Json toJson() const;
  static std::optional<TwoFactorCreateRequest> fromJson(const Json& body);
  friend bool operator==(const TwoFactorCreateRequest&, const TwoFactorCreateRequest&) = default;
};

// The approval's state; an approved answer also carries the approval object's keys.
struct TwoFactorStatusAnswer {
  std::optional<std::string> status;
  std::optional<std::string> grantToken;

  // Approved with a grant token to spend.
  bool approved() const { return status == kStatusApproved && grantToken.has_value(); }

  static std::optional<TwoFactorStatusAnswer> fromJson(const Json& answer);
  friend bool operator==(const TwoFactorStatusAnswer&, const TwoFactorStatusAnswer&) = default;
};

}  // namespace quorvex::protocol::rest
