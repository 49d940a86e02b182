#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"

namespace quorvex::relay {

struct AccountRecord {
  std::string accountId;
  std::string email;
  std::string displayName;
  std::string passwordHash;
  std::int64_t createdAt = 0;
};

struct DeviceRecord {
  std::string deviceId;
  std::string accountId;
  std::string role;  // "host" or "viewer"
  std::string platform;
  std::string deviceName;
  std::string publicKey;
  std::string keyFingerprint;
  std::string osVersion;
  std::string appVersion;
  std::int64_t createdAt = 0;
};

// What a bearer token may do. A password sign-in gives an Account token; the first device it
// registers binds it (Viewer or Host). A pairing claim gives a HostClaim token that can only
// register a host, which binds it too.
enum class TokenScope { Account, Viewer, Host, HostClaim };

struct AccessTokenRecord {
  std::string tokenHash;
  std::string accountId;
  TokenScope scope = TokenScope::Account;
  std::string deviceId;  // the bound device; empty for Account and HostClaim
  std::int64_t createdAt = 0;
  std::int64_t expiresAt = 0;
};

// A token together with the account it belongs to, as an authenticated call sees it.
struct TokenHolder {
  AccessTokenRecord token;
  AccountRecord account;
};

enum class ApprovalStatus { Pending, Approved };

struct ApprovalRecord {
  std::string requestId;
  std::string accountId;
  std::string viewerDeviceId;
  std::string hostDeviceId;
  std::string requestedByTokenHash;
  ApprovalStatus status = ApprovalStatus::Pending;
  std::int64_t expiresAt = 0;
  std::string grantId;
  std::string sealedGrantToken;  // the grant token sealed with the relay secret, for the status poll
  std::int64_t grantExpiresAt = 0;
  std::int64_t durationSec = 0;
  bool grantUsed = false;
};

// Who approves: the device and token of a REST call, or nobody in particular for the
// approval page (e-mail and password).
struct Approver {
  std::string deviceId;
  std::string tokenHash;
};

struct ApprovalDecision {
  std::string grantId;
  std::string grantTokenHash;
  std::string sealedGrantToken;
  std::int64_t durationSec = 0;
};

struct ApprovalOutcome {
  enum class Kind { Approved, NoMatch, OwnRequest };
  Kind kind = Kind::NoMatch;
  std::optional<ApprovalRecord> approval;  // set when Approved
};

struct WebSessionRecord {
  std::string pollChallenge;
  std::string provider;
  std::string requesterAddress;
  std::int64_t createdAt = 0;
  std::int64_t expiresAt = 0;
};

enum class WebSessionState { Pending, Completed, Expired };

struct WebSessionTake {
  WebSessionState state = WebSessionState::Expired;
  std::string accountId;  // set when Completed
};

// Everything the relay keeps. Secrets arrive here already hashed (or sealed); no method ever
// sees a token, code or password in the clear. Failures are storage faults (the caller
// answers 5xx); "not found" is an empty optional or false. Every single-use rule holds
// under concurrent callers, also across relay processes sharing one database.
class RelayStore {
 public:
  virtual ~RelayStore() = default;

  virtual Result<AccountRecord> createAccount(const std::string& email, const std::string& displayName,
                                              const std::string& passwordHash, std::int64_t now) = 0;
  virtual Result<std::optional<AccountRecord>> findAccountByEmail(const std::string& email) = 0;
  virtual Result<std::optional<AccountRecord>> findAccount(const std::string& accountId) = 0;
  virtual Result<std::vector<AccountRecord>> listAccounts() = 0;
  virtual Result<Done> updatePasswordHash(const std::string& accountId, const std::string& passwordHash) = 0;
  // Removes the account and everything that hangs off it.
  virtual Result<bool> deleteAccount(const std::string& accountId) = 0;

  virtual Result<Done> storeAccessToken(const AccessTokenRecord& token) = 0;
  virtual Result<std::optional<TokenHolder>> findAccessToken(const std::string& tokenHash, std::int64_t now) = 0;
  // Binds a token that is not yet bound to any device; false when it already was.
  virtual Result<bool> bindAccessToken(const std::string& tokenHash, TokenScope scope,
                                       const std::string& deviceId) = 0;

  // Same account, role and key register again as the same device: its id is kept.
  virtual Result<DeviceRecord> registerDevice(const DeviceRecord& device) = 0;
  virtual Result<std::optional<DeviceRecord>> findDevice(const std::string& deviceId) = 0;
  virtual Result<std::vector<DeviceRecord>> listDevices(const std::string& accountId) = 0;
  // The device's tokens go with it.
  virtual Result<bool> deleteDevice(const std::string& accountId, const std::string& deviceId) = 0;

  virtual Result<Done> storePairingCode(const std::string& codeHash, const std::string& accountId,
                                        std::int64_t expiresAt) = 0;
  // Single use: a claimed code is gone whatever happens next.
  virtual Result<std::optional<std::string>> claimPairingCode(const std::string& codeHash, std::int64_t now) = 0;

  // Fails with code 409 when the challenge is already in use.
  virtual Result<Done> createWebSession(const WebSessionRecord& session) = 0;
  // The session while it waits for the browser: not yet completed, not lapsed.
  virtual Result<std::optional<WebSessionRecord>> findOpenWebSession(const std::string& pollChallenge,
                                                                     std::int64_t now) = 0;
  virtual Result<bool> completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                          std::int64_t now) = 0;
  // A completed session is handed out once and then forgotten.
  virtual Result<WebSessionTake> takeWebSession(const std::string& pollChallenge, std::int64_t now) = 0;

  virtual Result<Done> createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) = 0;
  virtual Result<std::optional<ApprovalRecord>> findApprovalRequest(const std::string& requestId) = 0;
  // The account's pending, unexpired request with this code (the newest, should two share it).
  virtual Result<std::optional<ApprovalRecord>> findPendingByShortCode(const std::string& accountId,
                                                                       const std::string& shortCodeHash,
                                                                       std::int64_t now) = 0;
  // Approves the account's pending, unexpired request with this code, unless the approver is
  // the device (or token) that asked for it.
  virtual Result<ApprovalOutcome> approveByShortCode(const std::string& accountId, const std::string& shortCodeHash,
                                                     const Approver& approver, const ApprovalDecision& decision,
                                                     std::int64_t now) = 0;
  // Marks an approved, unused, unexpired grant for exactly this viewer and host as used.
  virtual Result<std::optional<ApprovalRecord>> consumeGrant(const std::string& grantTokenHash,
                                                             const std::string& viewerDeviceId,
                                                             const std::string& hostDeviceId, std::int64_t now) = 0;

  virtual Result<Done> purgeExpired(std::int64_t now) = 0;
};

// Whether the approver is the device, or holds the token, that asked for the request.
bool isOwnRequest(const ApprovalRecord& request, const Approver& approver);

// The text form of a scope in the store.
const char* tokenScopeText(TokenScope scope);
std::optional<TokenScope> tokenScopeFromText(const std::string& text);

}  // namespace quorvex::relay
