/*
 * Converts the request and answer bodies for sign-in, pairing, device registration and connection
 * approval between structs and JSON. Writing builds a plain object, and reading pulls each key
 * through the shared field readers, which treat a missing key and a wrongly typed one alike. A
 * body lacking a required key yields nothing as a whole, while other keys become an empty optional
 * or a default. Only presence and JSON type are tested, so an empty required text still passes.
 * The poll answer reuses the sign-in answer's conversion on the same object.
 */
#include "rest_messages.hpp"

namespace quorvex::protocol::rest {
namespace {

// Needed by answers without a required key: the field readers give nothing on a non-object, so an
// array or null would otherwise pass for an answer with every field absent.
bool isObject(const Json& value) { return value.is_object(); }

}  // namespace

// sign-in answer

Json SignInAnswer::toJson() const {
  Json summary = Json::object();
  summary["accountId"] = account.accountId;
  // A missing display name is written as an explicit null, whereas a missing email leaves its key
  // out. Both read back as an empty optional.
  summary["displayName"] = account.displayName ? Json(*account.displayName) : Json(nullptr);
  putOptional(summary, "email", account.email);
  return Json{{"accessToken", accessToken}, {"account", std::move(summary)}};
}

// The token, the account object and its accountId are all required, so a token with an empty
// account object yields nothing.
std::optional<SignInAnswer> SignInAnswer::fromJson(const Json& answer) {
  auto token = textField(answer, "accessToken");
  const Json* account = objectField(answer, "account");
  if (!token || account == nullptr) return std::nullopt;
  auto accountId = textField(*account, "accountId");
  if (!accountId) return std::nullopt;
  return SignInAnswer{std::move(*token),
                      AccountSummary{std::move(*accountId), textField(*account, "displayName"),
                                     textField(*account, "email")}};
}

// pairing

Json PairingCreateAnswer::toJson() const {
  // The inner pair makes this an object with one key: the JSON library reads a list of pairs that
  // start with text as an object, not an array.
  Json answer{{"pairingCode", pairingCode}};
  putOptional(answer, "expiresInSec", expiresInSec);
  return answer;
}

std::optional<PairingCreateAnswer> PairingCreateAnswer::fromJson(const Json& answer) {
  auto code = textField(answer, "pairingCode");
  if (!code) return std::nullopt;
  // An expiry that is missing or fractional, such as 299.5, stays empty and does not drop the
  // code.
  return PairingCreateAnswer{std::move(*code), integerField(answer, "expiresInSec")};
}

Json PairingClaimRequest::toJson() const { return Json{{"pairingCode", pairingCode}}; }

std::optional<PairingClaimRequest> PairingClaimRequest::fromJson(const Json& body) {
  auto code = textField(body, "pairingCode");
  if (!code) return std::nullopt;
  return PairingClaimRequest{std::move(*code)};
}

// browser sign-in

Json WebSessionRequest::toJson() const { return Json{{"provider", provider}, {"pollChallenge", pollChallenge}}; }

std::optional<WebSessionRequest> WebSessionRequest::fromJson(const Json& body) {
  auto provider = textField(body, "provider");
  auto challenge = textField(body, "pollChallenge");
  if (!provider || !challenge) return std::nullopt;
  return WebSessionRequest{std::move(*provider), std::move(*challenge)};
}

Json WebSessionAnswer::toJson() const {
  // Starting from an explicit object matters when both fields are absent: a default Json is null,
  // which the reader below would reject, while an empty object is accepted.
  Json answer = Json::object();
  putOptional(answer, "launchUrl", launchUrl);
  putOptional(answer, "expiresInSec", expiresInSec);
  return answer;
}

std::optional<WebSessionAnswer> WebSessionAnswer::fromJson(const Json& answer) {
  if (!isObject(answer)) return std::nullopt;
  return WebSessionAnswer{textField(answer, "launchUrl"), integerField(answer, "expiresInSec")};
}

Json AuthPollRequest::toJson() const { return Json{{"pollVerifier", pollVerifier}}; }

std::optional<AuthPollRequest> AuthPollRequest::fromJson(const Json& body) {
  auto verifier = textField(body, "pollVerifier");
  if (!verifier) return std::nullopt;
  return AuthPollRequest{std::move(*verifier)};
}

Json AuthPollAnswer::toJson() const {
  // The sign-in fields form the base object, so "accessToken" and "account" sit beside "status" at
  // the top level rather than nested under a key of their own.
  Json answer = signIn ? signIn->toJson() : Json::object();
  answer["status"] = status;
  return answer;
}

// Status and sign-in are read independently from the same object. A missing status becomes
// kStatusExpired, and incomplete sign-in fields leave signIn empty without dropping the answer, so
// callers must test signIn whatever the status says.
std::optional<AuthPollAnswer> AuthPollAnswer::fromJson(const Json& answer) {
  if (!isObject(answer)) return std::nullopt;
  return AuthPollAnswer{textField(answer, "status").value_or(std::string(kStatusExpired)),
                        SignInAnswer::fromJson(answer)};
}

Json ReviewerLoginRequest::toJson() const { return Json{{"email", email}, {"password", password}}; }

std::optional<ReviewerLoginRequest> ReviewerLoginRequest::fromJson(const Json& body) {
  auto email = textField(body, "email");
  auto password = textField(body, "password");
  if (!email || !password) return std::nullopt;
  return ReviewerLoginRequest{std::move(*email), std::move(*password)};
}

// device registration

Json DeviceRegistration::toJson() const {
  return Json{{"deviceName", deviceName},
              {"platform", platform},
              {"role", role},
              {"ed25519PublicKey", ed25519PublicKey},
              {"timestamp", timestamp},
              {"signature", signature},
              {"osVersion", osVersion},
              {"appVersion", appVersion}};
}

// Platform, role, key, signature and timestamp are required; the device name and the two versions
// fall back to empty text. The timestamp must be a JSON integer, so 1.5 or "1" drops the whole
// registration. The signature is only carried here, not verified.
std::optional<DeviceRegistration> DeviceRegistration::fromJson(const Json& body) {
  auto platform = textField(body, "platform");
  auto role = textField(body, "role");
  auto publicKey = textField(body, "ed25519PublicKey");
  auto signature = textField(body, "signature");
  auto timestamp = integerField(body, "timestamp");
  if (!platform || !role || !publicKey || !signature || !timestamp) return std::nullopt;
  DeviceRegistration registration;
  registration.deviceName = textField(body, "deviceName").value_or("");
  registration.platform = std::move(*platform);
  registration.role = std::move(*role);
  registration.ed25519PublicKey = std::move(*publicKey);
  registration.timestamp = *timestamp;
  registration.signature = std::move(*signature);
  registration.osVersion = textField(body, "osVersion").value_or("");
  registration.appVersion = textField(body, "appVersion").value_or("");
  return registration;
}

Json DeviceRegistrationAnswer::toJson() const {
  Json answer{{"device",
               {{"deviceId", device.deviceId},
                {"deviceName", device.deviceName},
                {"platform", device.platform},
                {"role", device.role},
                {"publicKey", device.publicKey},
                {"keyFingerprint", device.keyFingerprint}}}};
  // The token goes beside "device", not inside it, which is where the reader looks for it.
  putOptional(answer, "deviceAccessToken", deviceAccessToken);
  return answer;
}

// Only the device object and its deviceId are required; the other device fields become empty text
// when absent.
std::optional<DeviceRegistrationAnswer> DeviceRegistrationAnswer::fromJson(const Json& answer) {
  const Json* device = objectField(answer, "device");
  if (device == nullptr) return std::nullopt;
  auto deviceId = textField(*device, "deviceId");
  if (!deviceId) return std::nullopt;
  RegisteredDevice registered;
  registered.deviceId = std::move(*deviceId);
  registered.deviceName = textField(*device, "deviceName").value_or("");
  registered.platform = textField(*device, "platform").value_or("");
  registered.role = textField(*device, "role").value_or("");
  registered.publicKey = textField(*device, "publicKey").value_or("");
  registered.keyFingerprint = textField(*device, "keyFingerprint").value_or("");
  auto deviceAccessToken = textField(answer, "deviceAccessToken");
  // An empty token counts as none, so callers need only test whether the optional is set.
  if (deviceAccessToken && deviceAccessToken->empty()) deviceAccessToken.reset();
  return DeviceRegistrationAnswer{std::move(registered), std::move(deviceAccessToken)};
}

// connection approval

Json TwoFactorCreateRequest::toJson() const {
  // An unknown viewer device is sent as null, keeping the key in the body; it reads back as an
  // empty optional.
  return Json{{"viewerDeviceId", viewerDeviceId ? Json(*viewerDeviceId) : Json(nullptr)},
              {"hostDeviceId", hostDeviceId}};
}

std::optional<TwoFactorCreateRequest> TwoFactorCreateRequest::fromJson(const Json& body) {
  auto hostDeviceId = textField(body, "hostDeviceId");
  if (!hostDeviceId) return std::nullopt;
  return TwoFactorCreateRequest{textField(body, "viewerDeviceId"), std::move(*hostDeviceId)};
}

// Any object is accepted, even an empty one. Unlike the poll answer, a missing status stays empty
// instead of taking a default, so the caller decides what it means.
std::optional<TwoFactorStatusAnswer> TwoFactorStatusAnswer::fromJson(const Json& answer) {
  if (!isObject(answer)) return std::nullopt;
  return TwoFactorStatusAnswer{textField(answer, "status"), textField(answer, "grantToken")};
}

}  // namespace quorvex::protocol::rest
