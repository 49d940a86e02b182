#include "relay/account_service.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/secure_random.hpp"
#include "common/protocol/signed_statements.hpp"
#include "relay/security/password_hasher.hpp"
#include "relay/security/secret_tokens.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "relay/relay_log.hpp"
#include "relay/signaling/signaling_codec.hpp"

namespace quorvex::relay {

namespace wire = protocol::signaling;
namespace rest = protocol::rest;

Error apiError(int status, const char* text) { return Error{"QuorvexRelay", status, text}; }

namespace {

using Json = nlohmann::json;

// The fault goes to the operator's log (store errors carry no bound values, so no secret);
// the client gets only the generic text.
Error serverFault(const Error& cause) {
  logRelayProblem("store fault: " + cause.description);
  return apiError(500, texts::kServerFault);
}

template <typename T>
Error serverFault(const Result<T>& failed) {
  return serverFault(failed.error());
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A text member no longer than `limit` bytes; nothing when absent, of another type or too long.
std::optional<std::string> bodyText(const Json& body, const char* key, std::size_t limit = kShortTextLimit) {
  auto value = protocol::textField(body, key);
  if (!value || value->size() > limit) return std::nullopt;
  return value;
}

// Cuts overlong names at a character boundary instead of refusing the registration.
std::string truncateUtf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string isoTime(std::int64_t unixSeconds) {
  std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

std::string newId(const char* prefix) { return prefix + toHexLower(secureRandomBytes(12)); }

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A descriptive text of a request: cut to nothing when it is longer than `limit` bytes.
std::string fitting(std::string text, std::size_t limit) { return text.size() <= limit ? text : std::string(); }

}  // namespace

AccountService::AccountService(const RelaySettings& settings, std::shared_ptr<RelayStore> store,
                               std::shared_ptr<MessageRouter> router)
    : settings_(settings),
      store_(std::move(store)),
      router_(std::move(router)),
      loginThrottle_(settings.loginThrottle),
      pairingThrottle_(settings.pairingClaimThrottle),
      approvalThrottle_(settings.approvalThrottle),
      pollThrottle_(settings.pollThrottle) {}

Result<AccountRecord> AccountService::authenticate(std::string_view authorizationHeader) {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorizationHeader.substr(0, kBearer.size()) != kBearer) return apiError(401, texts::kUnauthorized);
  const std::string token = trim(authorizationHeader.substr(kBearer.size()));
  if (token.empty() || token.size() > kShortTextLimit) return apiError(401, texts::kUnauthorized);
  auto account = store_->accountForAccessToken(secret_tokens::hashSecret(token), unixSecondsNow());
  if (!account) return serverFault(account);
  if (!account.value()) return apiError(401, texts::kUnauthorized);
  return *account.value();
}

Result<AccountRecord> AccountService::checkPassword(const std::string& email, const std::string& password,
                                                    const std::string& clientAddress) {
  if (!loginThrottle_.allow("ip:" + clientAddress) || !loginThrottle_.allow("email:" + email)) {
    return apiError(429, texts::kThrottled);
  }
  auto account = store_->findAccountByEmail(email);
  if (!account) return serverFault(account);
  if (!account.value()) {
    // Spend the same work on unknown e-mails, so timing does not reveal which accounts exist.
    static const std::string decoy = PasswordHasher::hash("decoy").value_or("");
    PasswordHasher::verify(password, decoy);
    return apiError(401, texts::kBadCredentials);
  }
  if (!PasswordHasher::verify(password, account.value()->passwordHash)) return apiError(401, texts::kBadCredentials);
  return *account.value();
}

Result<rest::SignInAnswer> AccountService::signInAnswer(const AccountRecord& account) {
  const std::string token = secret_tokens::newAccessToken();
  const std::int64_t now = unixSecondsNow();
  if (auto stored = store_->storeAccessToken(secret_tokens::hashSecret(token), account.accountId, now,
                                             now + kAccessTokenLifetimeSec);
      !stored) {
    return serverFault(stored);
  }
  return rest::SignInAnswer{token, rest::AccountSummary{account.accountId, account.displayName, account.email}};
}

Result<Json> AccountService::reviewerLogin(const Json& body, const std::string& clientAddress) {
  auto email = bodyText(body, "email");
  auto password = bodyText(body, "password", 1024);
  if (!email || !password) return apiError(400, texts::kBadRequest);
  auto account = checkPassword(lowerAscii(trim(*email)), *password, clientAddress);
  if (!account) return account.error();
  auto answer = signInAnswer(account.value());
  if (!answer) return answer.error();
  return answer.value().toJson();
}

Result<Json> AccountService::createPairingCode(const AccountRecord& account) {
  const std::string code = secret_tokens::newPairingCode();
  if (auto stored = store_->storePairingCode(secret_tokens::hashSecret(code), account.accountId,
                                             unixSecondsNow() + kPairingCodeLifetimeSec);
      !stored) {
    return serverFault(stored);
  }
  return rest::PairingCreateAnswer{code, kPairingCodeLifetimeSec}.toJson();
}

Result<Json> AccountService::claimPairingCode(const Json& body, const std::string& clientAddress) {
  if (!pairingThrottle_.allow("ip:" + clientAddress)) return apiError(429, texts::kThrottled);
  auto typed = bodyText(body, "pairingCode");
  if (!typed) return apiError(400, texts::kBadRequest);
  auto code = secret_tokens::normalizePairingCode(*typed);
  if (!code) return apiError(404, texts::kBadPairingCode);
  const std::int64_t now = unixSecondsNow();
  auto accountId = store_->claimPairingCode(secret_tokens::hashSecret(*code), now);
  if (!accountId) return serverFault(accountId);
  if (!accountId.value()) return apiError(404, texts::kBadPairingCode);
  auto account = store_->findAccount(*accountId.value());
  if (!account) return serverFault(account);
  if (!account.value()) return apiError(404, texts::kBadPairingCode);
  auto answer = signInAnswer(*account.value());
  if (!answer) return answer.error();
  return answer.value().toJson();
}

Result<Json> AccountService::createWebSession(const Json& body) {
  auto provider = bodyText(body, "provider", 64);
  auto challenge = bodyText(body, "pollChallenge", 64);
  // The challenge is a SHA-256 in URL-safe Base64: exactly 32 bytes once decoded.
  if (!provider || !challenge || challenge->size() != 43) return apiError(400, texts::kBadRequest);
  auto decoded = decodeBase64Url(*challenge);
  if (!decoded || decoded->size() != 32) return apiError(400, texts::kBadRequest);
  auto created = store_->createWebSession(*challenge, *provider, unixSecondsNow() + kWebSessionLifetimeSec);
  if (!created) return created.error().code == 409 ? apiError(400, texts::kBadRequest) : serverFault(created);
  const std::string launchUrl =
      settings_.publicUrl + "/auth/signin?challenge=" + *challenge + "&provider=" + urlEncode(*provider);
  return rest::WebSessionAnswer{launchUrl, kWebSessionLifetimeSec}.toJson();
}

Result<Json> AccountService::pollWebSession(const Json& body, const std::string& clientAddress) {
  if (!pollThrottle_.allow("ip:" + clientAddress)) return apiError(429, texts::kThrottled);
  auto verifier = bodyText(body, "pollVerifier", 128);
  if (!verifier) return apiError(400, texts::kBadRequest);
  const std::string challenge = encodeBase64Url(sha256(*verifier));
  auto taken = store_->takeWebSession(challenge, unixSecondsNow());
  if (!taken) return serverFault(taken);
  const auto status = [](std::string_view value) {
    return rest::AuthPollAnswer{std::string(value), std::nullopt}.toJson();
  };
  if (taken.value().state == WebSessionState::Pending) return status(rest::kStatusPending);
  if (taken.value().state == WebSessionState::Expired) return status(rest::kStatusExpired);
  auto account = store_->findAccount(taken.value().accountId);
  if (!account) return serverFault(account);
  if (!account.value()) return status(rest::kStatusExpired);
  auto answer = signInAnswer(*account.value());
  if (!answer) return answer.error();
  return rest::AuthPollAnswer{std::string(rest::kStatusCompleted), answer.value()}.toJson();
}

Result<bool> AccountService::webSessionIsOpen(const std::string& pollChallenge) {
  auto open = store_->webSessionIsOpen(pollChallenge, unixSecondsNow());
  if (!open) return serverFault(open);
  return open.value();
}

Result<Done> AccountService::completeWebSignIn(const std::string& pollChallenge, const std::string& email,
                                               const std::string& password, const std::string& clientAddress) {
  auto account = checkPassword(lowerAscii(trim(email)), password, clientAddress);
  if (!account) return account.error();
  auto completed = store_->completeWebSession(pollChallenge, account.value().accountId, unixSecondsNow());
  if (!completed) return serverFault(completed);
  if (!completed.value()) return apiError(410, texts::kWebSessionExpired);
  return Done{};
}

Result<Json> AccountService::registerDevice(const AccountRecord& account, const Json& body) {
  auto registration = rest::DeviceRegistration::fromJson(body);
  if (!registration) return apiError(400, texts::kBadRequest);
  const std::string& role = registration->role;
  const std::string& platform = registration->platform;
  const std::string& publicKey = registration->ed25519PublicKey;
  const std::string& signature = registration->signature;
  const std::int64_t timestamp = registration->timestamp;
  if ((role != rest::kRoleHost && role != rest::kRoleViewer) || platform.empty() || platform.size() > 32 ||
      publicKey.size() > 64 || signature.size() > 128) {
    return apiError(400, texts::kBadRequest);
  }
  auto rawKey = decodeBase64(publicKey);
  if (!rawKey || rawKey->size() != 32) return apiError(400, texts::kBadSignature);
  const std::string fingerprint = keyFingerprintHex(*rawKey);
  const std::int64_t now = unixSecondsNow();
  const std::string statement = registrationStatement(account.accountId, platform, role, fingerprint, timestamp);
  if (std::llabs(now - timestamp) > kRegistrationClockSkewSec ||
      !verifyEd25519Signature(publicKey, fingerprint, statement, signature)) {
    return apiError(400, texts::kBadSignature);
  }
  DeviceRecord device;
  device.accountId = account.accountId;
  device.role = role;
  device.platform = platform;
  device.deviceName = truncateUtf8(trim(fitting(registration->deviceName, 4096)), kDeviceNameLimit);
  if (device.deviceName.empty()) device.deviceName = role == rest::kRoleHost ? "My Computer" : "내 원격 기기";
  device.publicKey = publicKey;
  device.keyFingerprint = fingerprint;
  device.osVersion = truncateUtf8(fitting(registration->osVersion, 4096), 128);
  device.appVersion = truncateUtf8(fitting(registration->appVersion, 4096), 32);
  device.createdAt = now;
  auto stored = store_->registerDevice(device);
  if (!stored) return serverFault(stored);
  const DeviceRecord& saved = stored.value();
  return rest::DeviceRegistrationAnswer{rest::RegisteredDevice{saved.deviceId, saved.deviceName, saved.platform,
                                                              saved.role, saved.publicKey, saved.keyFingerprint}}
      .toJson();
}

Result<Json> AccountService::listHosts(const AccountRecord& account) {
  auto devices = store_->listDevices(account.accountId);
  if (!devices) return serverFault(devices);
  Json hosts = Json::array();
  for (const DeviceRecord& device : devices.value()) {
    if (device.role != rest::kRoleHost) continue;
    hosts.push_back(Json{{"deviceId", device.deviceId},
                         {"deviceName", device.deviceName},
                         {"platform", device.platform},
                         {"publicKey", device.publicKey},
                         {"keyFingerprint", device.keyFingerprint},
                         {"osVersion", device.osVersion},
                         {"isOnline", router_->isOnline(device.deviceId)}});
  }
  return Json{{"hosts", std::move(hosts)}};
}

Result<Json> AccountService::deleteDevice(const AccountRecord& account, const std::string& deviceId) {
  if (deviceId.empty() || deviceId.size() > kShortTextLimit) return apiError(404, texts::kDeviceNotFound);
  auto deleted = store_->deleteDevice(account.accountId, deviceId);
  if (!deleted) return serverFault(deleted);
  if (!deleted.value()) return apiError(404, texts::kDeviceNotFound);
  // The device's sign-in is revoked with it; the socket's end announces the presence change.
  router_->closeDevice(deviceId, kCloseSignInRevoked, "device removed");
  return Json{{"ok", true}};
}

Result<Json> AccountService::deleteAccount(const AccountRecord& account) {
  auto deleted = store_->deleteAccount(account.accountId);
  if (!deleted) return serverFault(deleted);
  router_->sendToAccount(account.accountId, "", "", signaling_codec::encode(wire::AccountDeleted{}.toJson()));
  router_->closeAccount(account.accountId, kCloseSignInRevoked, "account deleted");
  return Json{{"ok", true}};
}

Json AccountService::iceServers() const {
  Json servers = Json::array();
  if (!settings_.iceUrls.empty()) servers.push_back(Json{{"urls", settings_.iceUrls}});
  return servers;
}

Result<Json> AccountService::createApprovalRequest(const AccountRecord& account, const Json& body) {
  auto viewerId = bodyText(body, "viewerDeviceId");
  auto hostId = bodyText(body, "hostDeviceId");
  if (!viewerId || !hostId) return apiError(400, texts::kBadRequest);
  auto viewer = store_->findDevice(*viewerId);
  auto host = store_->findDevice(*hostId);
  if (!viewer) return serverFault(viewer);
  if (!host) return serverFault(host);
  if (!viewer.value() || viewer.value()->accountId != account.accountId || viewer.value()->role != rest::kRoleViewer ||
      !host.value() || host.value()->accountId != account.accountId || host.value()->role != rest::kRoleHost) {
    return apiError(404, texts::kDeviceNotFound);
  }
  const std::int64_t now = unixSecondsNow();
  std::string shortCode;
  for (int attempt = 0; attempt < 20 && shortCode.empty(); ++attempt) {
    const std::string candidate = secret_tokens::newShortCode();
    auto inUse = store_->pendingShortCodeInUse(account.accountId, secret_tokens::hashSecret(candidate), now);
    if (!inUse) return serverFault(inUse);
    if (!inUse.value()) shortCode = candidate;
  }
  if (shortCode.empty()) return apiError(429, texts::kThrottled);
  ApprovalRecord request;
  request.requestId = newId("req_");
  request.accountId = account.accountId;
  request.viewerDeviceId = *viewerId;
  request.hostDeviceId = *hostId;
  request.expiresAt = now + kApprovalRequestLifetimeSec;
  if (auto created = store_->createApprovalRequest(request, secret_tokens::hashSecret(shortCode)); !created) {
    return serverFault(created);
  }
  // The prompt leaves the code out on purpose: the user carries it over from the requesting screen.
  const Json prompt{{"requestId", request.requestId},
                    {"viewerDeviceId", request.viewerDeviceId},
                    {"viewerDeviceName", viewer.value()->deviceName},
                    {"hostDeviceId", request.hostDeviceId},
                    {"hostDeviceName", host.value()->deviceName},
                    {"expiresAt", request.expiresAt * 1000}};
  router_->sendToAccount(account.accountId, "viewer", request.viewerDeviceId, signaling_codec::encode(wire::TwoFactorPrompt{prompt}.toJson()));
  return Json{{"requestId", request.requestId},
              {"shortCode", shortCode},
              {"expiresInSec", kApprovalRequestLifetimeSec},
              {"approveUrl", settings_.publicUrl + "/approve"}};
}

Json AccountService::approvalObject(const ApprovalRecord& approval, const std::string& grantToken,
                                    const std::optional<DeviceRecord>& host) const {
  wire::TwoFactorApproved approved;
  approved.requestId = approval.requestId;
  approved.grantToken = grantToken;
  approved.grantId = approval.grantId;
  approved.durationSec = static_cast<double>(approval.durationSec);
  approved.expiresAt = isoTime(approval.grantExpiresAt);
  if (!settings_.iceUrls.empty()) approved.iceServers = std::vector<wire::IceServer>{wire::IceServer{settings_.iceUrls}};
  if (host) approved.host = wire::ApprovedHostKeys{host->publicKey, host->keyFingerprint};
  return approved.toJson();
}

void AccountService::rememberGrant(const std::string& requestId, const std::string& grantToken,
                                   std::int64_t expiresAt) {
  const std::int64_t now = unixSecondsNow();
  std::lock_guard lock(grantsMutex_);
  std::erase_if(grants_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
  grants_[requestId] = PendingGrant{grantToken, expiresAt};
}

std::optional<std::string> AccountService::deliveredGrant(const std::string& requestId) {
  std::lock_guard lock(grantsMutex_);
  auto found = grants_.find(requestId);
  if (found == grants_.end() || found->second.expiresAt <= unixSecondsNow()) return std::nullopt;
  return found->second.grantToken;
}

Result<Json> AccountService::approvalStatus(const AccountRecord& account, const std::string& requestId) {
  if (requestId.empty() || requestId.size() > kShortTextLimit) return apiError(400, texts::kBadRequest);
  auto request = store_->findApprovalRequest(requestId);
  if (!request) return serverFault(request);
  if (!request.value() || request.value()->accountId != account.accountId) {
    return apiError(404, texts::kRequestNotFound);
  }
  const ApprovalRecord& approval = *request.value();
  const std::int64_t now = unixSecondsNow();
  if (approval.status == ApprovalStatus::Pending) {
    return Json{{"requestId", approval.requestId},
                {"status", approval.expiresAt > now ? rest::kStatusPending : rest::kStatusExpired}};
  }
  auto grantToken = deliveredGrant(approval.requestId);
  if (approval.grantUsed || !grantToken) return Json{{"requestId", approval.requestId}, {"status", rest::kStatusUsed}};
  auto host = store_->findDevice(approval.hostDeviceId);
  if (!host) return serverFault(host);
  Json answer = approvalObject(approval, *grantToken, host.value());
  answer.erase("type");
  answer["status"] = rest::kStatusApproved;
  return answer;
}

Result<Json> AccountService::approveByShortCode(const AccountRecord& account, const std::string& shortCode,
                                                const std::string& clientAddress) {
  if (!approvalThrottle_.allow("ip:" + clientAddress) || !approvalThrottle_.allow("account:" + account.accountId)) {
    return apiError(429, texts::kThrottled);
  }
  if (!secret_tokens::isShortCode(shortCode)) return apiError(404, texts::kBadShortCode);
  const std::string grantToken = secret_tokens::newGrantToken();
  const std::int64_t now = unixSecondsNow();
  auto approved = store_->approveByShortCode(account.accountId, secret_tokens::hashSecret(shortCode),
                                             newId("grant_"), secret_tokens::hashSecret(grantToken),
                                             kGrantDurationSec, now);
  if (!approved) return serverFault(approved);
  if (!approved.value()) return apiError(404, texts::kBadShortCode);
  const ApprovalRecord& approval = *approved.value();
  rememberGrant(approval.requestId, grantToken, approval.grantExpiresAt);
  auto host = store_->findDevice(approval.hostDeviceId);
  if (!host) return serverFault(host);
  const Json message = approvalObject(approval, grantToken, host.value());
  router_->sendToDevice(approval.viewerDeviceId, signaling_codec::encode(message));
  return Json{{"ok", true}, {"requestId", approval.requestId}};
}

Result<Json> AccountService::approveWithPassword(const std::string& email, const std::string& password,
                                                 const std::string& shortCode, const std::string& clientAddress) {
  auto account = checkPassword(lowerAscii(trim(email)), password, clientAddress);
  if (!account) return account.error();
  return approveByShortCode(account.value(), trim(shortCode), clientAddress);
}

Json AccountService::bootstrapDocument() const {
  return Json{{"appId", "app-51-quorvex"},
              {"relay", {{"restBaseUrl", settings_.publicUrl}, {"iceServers", iceServers()}}},
              {"admob", {{"units", {{"rewarded", ""}}}}}};
}

}  // namespace quorvex::relay
