/*
 * Runs the relay's account operations: signing in by password, pairing code or browser, and
 * registering, listing and removing devices. Sign-ins yield a token not yet bound to a device;
 * registerDevice() binds it and issues the device a token of its own. Requests made without a
 * token pass a throttle before secrets are checked, while the others receive the TokenHolder that
 * authenticate() produced. The store keeps the lasting state and receives hashes of tokens and
 * pairing codes, and the router reaches the sockets that are online. Store failures become server
 * faults, kept apart from refusals.
 */
#include "relay/account_service.hpp"

#include <algorithm>

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/signed_statements.hpp"
#include "relay/access_rules.hpp"
#include "relay/relay_log.hpp"
#include "relay/request_fields.hpp"
#include "relay/security/password_hasher.hpp"
#include "relay/security/secret_tokens.hpp"
#include "relay/signaling/signaling_codec.hpp"

namespace quorvex::relay {

namespace wire = protocol::signaling;
namespace rest = protocol::rest;

namespace {

using Json = nlohmann::json;

// A descriptive text of a request: cut to nothing when it is longer than `limit` bytes.
std::string fitting(std::string text, std::size_t limit) { return text.size() <= limit ? text : std::string(); }

// Registration statements are signed with the device clock. Compared without subtracting,
// so timestamps near the limits of 64 bits cannot overflow the check.
bool withinClockSkew(std::int64_t timestamp, std::int64_t now) {
  // Both ends count as inside. The sums use only the relay's own clock, never the value the device
  // sent.
  return timestamp >= now - kRegistrationClockSkewSec && timestamp <= now + kRegistrationClockSkewSec;
}

}  // namespace

// Each throttle has settings and counts of its own, so heavy polling does not use up pairing or
// sign-in attempts. The sign-in throttle looks at address and e-mail, the others at the address
// alone.
AccountService::AccountService(const RelaySettings& settings, std::shared_ptr<RelayStore> store,
                               std::shared_ptr<MessageRouter> router, std::shared_ptr<const IceServerList> iceServers)
    : settings_(settings),
      store_(std::move(store)),
      router_(std::move(router)),
      iceServers_(std::move(iceServers)),
      signInThrottle_(settings.loginThrottle, settings.signInBackoff, settings.accountSignInBackoff),
      pairingThrottle_(settings.pairingClaimThrottle),
      pollThrottle_(settings.pollThrottle),
      webSessionThrottle_(settings.webSessionThrottle) {}

// Turns an Authorization header into the token and account behind it. A missing prefix, an empty
// or overlong token and an unknown one give the same 401; only a store failure answers
// differently.
Result<TokenHolder> AccountService::authenticate(std::string_view authorizationHeader) {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorizationHeader.substr(0, kBearer.size()) != kBearer) return apiError(401, texts::kUnauthorized);
  const std::string token = trimAscii(authorizationHeader.substr(kBearer.size()));
  // The length is bounded before hashing, so an oversized header costs no further work.
  if (token.empty() || token.size() > kShortTextLimit) return apiError(401, texts::kUnauthorized);
  // Tokens are stored as hashes, so the lookup has to hash the presented one the same way as
  // issueToken() does.
  auto holder = store_->findAccessToken(secret_tokens::hashSecret(token), unixSecondsNow());
  if (!holder) return serverFault(holder);
  if (!holder.value()) return apiError(401, texts::kUnauthorized);
  return *holder.value();
}

Result<AccountRecord> AccountService::verifyPassword(const std::string& typedEmail, const std::string& password,
                                                     const std::string& clientAddress) {
  const std::string email = lowerAscii(trimAscii(typedEmail));
  // Asked before the lookup and the costly password hash, so a throttled attempt triggers neither.
  if (signInThrottle_.admit(clientAddress, email).count() > 0) return apiError(429, texts::kThrottled);
  auto account = store_->findAccountByEmail(email);
  if (!account) return serverFault(account);
  if (!account.value()) {
    // Spend the same work on unknown e-mails, so timing does not reveal which accounts exist.
    static const std::string decoy = PasswordHasher::hash("decoy").value_or("");
    PasswordHasher::verify(password, decoy);
    // An unknown e-mail counts as a failure and gets the same answer as a wrong password.
    signInThrottle_.failed(clientAddress, email);
    return apiError(401, texts::kBadCredentials);
  }
  const AccountRecord& found = *account.value();
  if (!PasswordHasher::verify(password, found.passwordHash)) {
    signInThrottle_.failed(clientAddress, email);
    return apiError(401, texts::kBadCredentials);
  }
  signInThrottle_.succeeded(clientAddress, email);
  if (PasswordHasher::needsRehash(found.passwordHash)) {
    // The password is at hand only now: store it again with today's parameters.
    if (auto rehashed = PasswordHasher::hash(password)) {
      // A failed upgrade is only logged: the old hash has just verified the password and still
      // works, so the sign-in goes on.
      if (auto updated = store_->updatePasswordHash(found.accountId, *rehashed); !updated) {
        logRelayProblem("store fault while upgrading a password hash: " + updated.error().description);
      }
    }
  }
  return found;
}

// Creates a token and stores its hash. The clear text exists only in the returned value and cannot
// be read back later. An empty deviceId makes a token that is not bound to a device yet.
Result<std::string> AccountService::issueToken(const std::string& accountId, TokenScope scope,
                                               const std::string& deviceId) {
  const std::string token = secret_tokens::newAccessToken();
  const std::int64_t now = unixSecondsNow();
  const AccessTokenRecord record{secret_tokens::hashSecret(token), accountId, scope, deviceId, now,
                                 now + kAccessTokenLifetimeSec};
  if (auto stored = store_->storeAccessToken(record); !stored) return serverFault(stored);
  return token;
}

Result<rest::SignInAnswer> AccountService::signInAnswer(const AccountRecord& account, TokenScope scope) {
  // Unbound on purpose: there is no device at sign-in, and registerDevice() ties the token to one
  // later.
  auto token = issueToken(account.accountId, scope, "");
  if (!token) return token.error();
  return rest::SignInAnswer{token.value(), rest::AccountSummary{account.accountId, account.displayName, account.email}};
}

Result<Json> AccountService::reviewerLogin(const Json& body, const std::string& clientAddress) {
  auto email = bodyText(body, "email");
  auto password = bodyText(body, "password", 1024);
  // A malformed body is turned away before verifyPassword(), so it does not count as a failed
  // sign-in.
  if (!email || !password) return apiError(400, texts::kBadRequest);
  auto account = verifyPassword(*email, *password, clientAddress);
  if (!account) return account.error();
  auto answer = signInAnswer(account.value(), TokenScope::Account);
  if (!answer) return answer.error();
  return answer.value().toJson();
}

// The code is returned in clear this once, while the store gets its hash, the account and the
// expiry. The lifetime goes along so that the client knows how long the code lasts.
Result<Json> AccountService::createPairingCode(const TokenHolder& caller) {
  const std::string code = secret_tokens::newPairingCode();
  if (auto stored = store_->storePairingCode(secret_tokens::hashSecret(code), caller.account.accountId,
                                             unixSecondsNow() + kPairingCodeLifetimeSec);
      !stored) {
    return serverFault(stored);
  }
  return rest::PairingCreateAnswer{code, kPairingCodeLifetimeSec}.toJson();
}

Result<Json> AccountService::claimPairingCode(const Json& body, const std::string& clientAddress) {
  // Counted before the body is read, so malformed claims use up attempts too.
  if (!pairingThrottle_.allow(clientAddress)) return apiError(429, texts::kThrottled);
  auto typed = bodyText(body, "pairingCode");
  if (!typed) return apiError(400, texts::kBadRequest);
  // The typed code must be brought to its standard form before hashing, since a hash matches only
  // identical text.
  auto code = secret_tokens::normalizePairingCode(*typed);
  if (!code) return apiError(404, texts::kBadPairingCode);
  const std::int64_t now = unixSecondsNow();
  auto accountId = store_->claimPairingCode(secret_tokens::hashSecret(*code), now);
  if (!accountId) return serverFault(accountId);
  // A code of the wrong shape, one the store does not accept and one whose account is gone all get
  // the same 404, so the answer does not tell which it was.
  if (!accountId.value()) return apiError(404, texts::kBadPairingCode);
  auto account = store_->findAccount(*accountId.value());
  if (!account) return serverFault(account);
  if (!account.value()) return apiError(404, texts::kBadPairingCode);
  // The claiming computer is about to become a host: its token can do nothing else.
  auto answer = signInAnswer(*account.value(), TokenScope::HostClaim);
  if (!answer) return answer.error();
  return answer.value().toJson();
}

// Opens a browser sign-in. The client sends only the hash of a secret it keeps, and later proves
// itself in pollWebSession() by showing that secret.
Result<Json> AccountService::createWebSession(const Json& body, const std::string& clientAddress) {
  if (!webSessionThrottle_.allow(clientAddress)) return apiError(429, texts::kThrottled);
  auto provider = bodyText(body, "provider", 64);
  auto challenge = bodyText(body, "pollChallenge", 64);
  // The challenge is a SHA-256 in URL-safe Base64: exactly 32 bytes once decoded.
  if (!provider || !challenge || challenge->size() != 43) return apiError(400, texts::kBadRequest);
  // 32 bytes are 256 bits, and at 6 bits a character they fill 43 characters without padding. The
  // right length can still hold characters outside the alphabet, so the text is decoded as well.
  auto decoded = decodeBase64Url(*challenge);
  if (!decoded || decoded->size() != 32) return apiError(400, texts::kBadRequest);
  const std::int64_t now = unixSecondsNow();
  auto created =
      store_->createWebSession(WebSessionRecord{*challenge, *provider, clientAddress, now, now + kWebSessionLifetimeSec});
  // A conflict reported by the store is put down to the request, as a 400; other failures are the
  // relay's own.
  if (!created) return created.error().code == 409 ? apiError(400, texts::kBadRequest) : serverFault(created);
  // The provider is free text and needs escaping. The challenge has already decoded as URL-safe
  // Base64, whose characters can stand in a query as they are.
  const std::string launchUrl =
      settings_.publicUrl + "/auth/signin?challenge=" + *challenge + "&provider=" + urlEncode(*provider);
  return rest::WebSessionAnswer{launchUrl, kWebSessionLifetimeSec}.toJson();
}

Result<Json> AccountService::pollWebSession(const Json& body, const std::string& clientAddress) {
  if (!pollThrottle_.allow(clientAddress)) return apiError(429, texts::kThrottled);
  auto verifier = bodyText(body, "pollVerifier", 128);
  if (!verifier) return apiError(400, texts::kBadRequest);
  // Hashing the verifier gives back the challenge under which the session was stored. The launch
  // address contains only the challenge, so knowing that address is not enough to collect the
  // token.
  const std::string challenge = encodeBase64Url(sha256(*verifier));
  auto taken = store_->takeWebSession(challenge, unixSecondsNow());
  if (!taken) return serverFault(taken);
  // Pending and expired are normal answers without a sign-in part, not errors, so a client can
  // tell them from a failed request.
  const auto status = [](std::string_view value) {
    return rest::AuthPollAnswer{std::string(value), std::nullopt}.toJson();
  };
  if (taken.value().state == WebSessionState::Pending) return status(rest::kStatusPending);
  if (taken.value().state == WebSessionState::Expired) return status(rest::kStatusExpired);
  auto account = store_->findAccount(taken.value().accountId);
  if (!account) return serverFault(account);
  // The account may have been deleted between the browser sign-in and this poll; the client then
  // sees an expired session.
  if (!account.value()) return status(rest::kStatusExpired);
  auto answer = signInAnswer(*account.value(), TokenScope::Account);
  if (!answer) return answer.error();
  return rest::AuthPollAnswer{std::string(rest::kStatusCompleted), answer.value()}.toJson();
}

Result<std::optional<WebSessionRecord>> AccountService::openWebSession(const std::string& pollChallenge) {
  auto open = store_->findOpenWebSession(pollChallenge, unixSecondsNow());
  if (!open) return serverFault(open);
  // An empty optional is not an error: it means that no open session has this challenge.
  return open.value();
}

Result<Done> AccountService::completeWebSignIn(const std::string& pollChallenge, const std::string& email,
                                               const std::string& password, const std::string& clientAddress) {
  // Goes through the same throttle as the direct login, so the browser page offers no extra
  // password attempts.
  auto account = verifyPassword(email, password, clientAddress);
  if (!account) return account.error();
  // Only records which account signed in. The token is issued later, to the client that polls with
  // the verifier, and not to the browser.
  auto completed = store_->completeWebSession(pollChallenge, account.value().accountId, unixSecondsNow());
  if (!completed) return serverFault(completed);
  // The session can run out while the user is still typing, so a correct password may yet end in a
  // 410.
  if (!completed.value()) return apiError(410, texts::kWebSessionExpired);
  return Done{};
}

// Registers a device key in four steps: check the fields, check that the caller holds the private
// key, ask the access rules, then store the device and issue its token. Nothing is written before
// the first three have passed.
Result<Json> AccountService::registerDevice(const TokenHolder& caller, const Json& body) {
  const AccountRecord& account = caller.account;
  auto registration = rest::DeviceRegistration::fromJson(body);
  if (!registration) return apiError(400, texts::kBadRequest);
  const std::string& role = registration->role;
  const std::string& platform = registration->platform;
  const std::string& publicKey = registration->ed25519PublicKey;
  const std::string& signature = registration->signature;
  const std::int64_t timestamp = registration->timestamp;
  // Sizes are bounded before any decoding. A 32-byte key takes 44 Base64 characters and a 64-byte
  // signature 88, so valid ones fit the limits of 64 and 128.
  if ((role != rest::kRoleHost && role != rest::kRoleViewer) || platform.empty() || platform.size() > 32 ||
      publicKey.size() > 64 || signature.size() > 128) {
    return apiError(400, texts::kBadRequest);
  }
  auto rawKey = decodeBase64(publicKey);
  if (!rawKey || rawKey->size() != 32) return apiError(400, texts::kBadSignature);
  const std::string fingerprint = keyFingerprintHex(*rawKey);
  const std::int64_t now = unixSecondsNow();
  // The statement is rebuilt from the token's account and the fingerprint computed here, so a
  // signature made for another account, role, platform or key does not verify.
  const std::string statement = registrationStatement(account.accountId, platform, role, fingerprint, timestamp);
  // The signature proves possession of the key, and the time window keeps an old signed statement
  // from being used again later.
  if (!withinClockSkew(timestamp, now) || !verifyEd25519Signature(publicKey, fingerprint, statement, signature)) {
    return apiError(400, texts::kBadSignature);
  }

  // Stays empty for an unbound token. The access rules need the record to tell a device repeating
  // its own key from one adding another.
  std::optional<DeviceRecord> boundDevice;
  if (!caller.token.deviceId.empty()) {
    auto found = store_->findDevice(caller.token.deviceId);
    if (!found) return serverFault(found);
    boundDevice = found.value();
  }
  auto known = store_->listDevices(account.accountId);
  if (!known) return serverFault(known);
  // The same key in the other role counts as a new device, so both fields are compared.
  const bool alreadyRegistered = std::any_of(known.value().begin(), known.value().end(), [&](const DeviceRecord& d) {
    return d.role == role && d.keyFingerprint == fingerprint;
  });
  const access_rules::RegistrationAsk ask{role, fingerprint, alreadyRegistered, now};
  if (!access_rules::mayRegister(caller.token, ask, boundDevice ? &*boundDevice : nullptr)) {
    return apiError(403, texts::kForbidden);
  }

  DeviceRecord device;
  device.accountId = account.accountId;
  device.role = role;
  device.platform = platform;
  // The name is dropped whole above 4096 bytes and otherwise trimmed and cut to the limit. A
  // 5000-byte name thus becomes empty and takes the default below, while one slightly over the
  // name limit only loses its end.
  device.deviceName = truncateUtf8(trimAscii(fitting(registration->deviceName, 4096)), kDeviceNameLimit);
  if (device.deviceName.empty()) device.deviceName = role == rest::kRoleHost ? "My Computer" : "내 원격 기기";
  device.publicKey = publicKey;
  device.keyFingerprint = fingerprint;
  device.osVersion = truncateUtf8(fitting(registration->osVersion, 4096), 128);
  device.appVersion = truncateUtf8(fitting(registration->appVersion, 4096), 32);
  device.createdAt = now;
  auto stored = store_->registerDevice(device);
  if (!stored) return serverFault(stored);
  // From here on the stored record is used, because it carries the device id, which was not set
  // above.
  const DeviceRecord& saved = stored.value();
  const TokenScope deviceScope = access_rules::scopeForRole(saved.role);

  // The token that registered the device now belongs to it (a concurrent registration with
  // the same unbound token may have bound it first; then it stays with that device).
  if (caller.token.deviceId.empty()) {
    if (auto bound = store_->bindAccessToken(caller.token.tokenHash, deviceScope, saved.deviceId); !bound) {
      return serverFault(bound);
    }
  }
  // And the device gets a token of its own, which a client stores in place of the one it
  // registered with; removing the device revokes both.
  auto deviceToken = issueToken(account.accountId, deviceScope, saved.deviceId);
  if (!deviceToken) return deviceToken.error();
  // Registering a known key again adds no device and therefore announces none.
  if (!alreadyRegistered) {
    // Every other viewer of the account hears of it, so a device nobody added is seen at once.
    const wire::DeviceAdded added{saved.deviceId, saved.deviceName, saved.role, saved.platform};
    router_->sendToAccount(account.accountId, std::string(rest::kRoleViewer), saved.deviceId,
                           signaling_codec::encode(added.toJson()));
  }
  return rest::DeviceRegistrationAnswer{rest::RegisteredDevice{saved.deviceId, saved.deviceName, saved.platform,
                                                              saved.role, saved.publicKey, saved.keyFingerprint},
                                        deviceToken.value()}
      .toJson();
}

Result<Json> AccountService::listDevices(const TokenHolder& caller) {
  auto devices = store_->listDevices(caller.account.accountId);
  if (!devices) return serverFault(devices);
  Json hosts = Json::array();
  Json everyDevice = Json::array();
  for (const DeviceRecord& device : devices.value()) {
    // Online state comes from the router's live sockets and the other fields from the store, so it
    // holds only for the moment of the call.
    Json entry{{"deviceId", device.deviceId},       {"deviceName", device.deviceName},
               {"platform", device.platform},       {"keyFingerprint", device.keyFingerprint},
               {"osVersion", device.osVersion},     {"isOnline", router_->isOnline(device.deviceId)}};
    if (device.role == rest::kRoleHost) {
      // Copied before role and creation time are added below. A host thus appears in both lists:
      // with its public key under "hosts", and with role and creation time under "devices".
      Json host = entry;
      host["publicKey"] = device.publicKey;
      hosts.push_back(std::move(host));
    }
    // Every device of the account, viewers too, so that none can hide from its owner.
    entry["role"] = device.role;
    entry["createdAt"] = device.createdAt;
    everyDevice.push_back(std::move(entry));
  }
  return Json{{"hosts", std::move(hosts)}, {"devices", std::move(everyDevice)}};
}

Result<Json> AccountService::deleteDevice(const TokenHolder& caller, const std::string& deviceId) {
  // An id of unusable form cannot name a device, so it gets the same answer as an unknown one.
  if (!boundedId(deviceId)) return apiError(404, texts::kDeviceNotFound);
  if (!access_rules::mayRemoveDevice(caller.token, deviceId)) return apiError(403, texts::kForbidden);
  // The account id is passed along so that a device of another account is reported as not found
  // instead of being removed.
  auto deleted = store_->deleteDevice(caller.account.accountId, deviceId);
  if (!deleted) return serverFault(deleted);
  if (!deleted.value()) return apiError(404, texts::kDeviceNotFound);
  // Its tokens went with it; its sockets, and sockets signed in with its tokens, close now.
  router_->closeDevice(deviceId, kCloseSignInRevoked, "device removed");
  return Json{{"ok", true}};
}

Result<Json> AccountService::deleteAccount(const TokenHolder& caller) {
  const std::string& accountId = caller.account.accountId;
  auto deleted = store_->deleteAccount(accountId);
  if (!deleted) return serverFault(deleted);
  // Sent only after the store has deleted the account, and before the sockets close, so connected
  // devices learn the reason. A host reacts by stopping its reconnect loop and clearing its stored
  // account.
  router_->sendToAccount(accountId, "", "", signaling_codec::encode(wire::AccountDeleted{}.toJson()));
  router_->closeAccount(accountId, kCloseSignInRevoked, "account deleted");
  return Json{{"ok", true}};
}

// Builds the start-up settings without asking for a token holder.
Json AccountService::bootstrapDocument() const {
  Json servers = Json::array();
  // Only the addresses are copied, so other fields of a server entry, such as credentials, stay
  // out of a document that is not tied to an account.
  for (const auto& server : iceServers_->forAnyone()) servers.push_back(Json{{"urls", server.urls}});
  return Json{{"appId", "app-51-quorvex"},
              {"relay", {{"restBaseUrl", settings_.publicUrl}, {"iceServers", std::move(servers)}}},
              {"admob", {{"units", {{"rewarded", ""}}}}}};
}

}  // namespace quorvex::relay
