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

enum class ApprovalStatus { Pending, Approved };

struct ApprovalRecord {
  std::string requestId;
  std::string accountId;
  std::string viewerDeviceId;
  std::string hostDeviceId;
  ApprovalStatus status = ApprovalStatus::Pending;
  std::int64_t expiresAt = 0;
  std::string grantId;
  std::int64_t grantExpiresAt = 0;
  std::int64_t durationSec = 0;
  bool grantUsed = false;
};

enum class WebSessionState { Pending, Completed, Expired };

struct WebSessionTake {
  WebSessionState state = WebSessionState::Expired;
  std::string accountId;  // set when Completed
};

// Everything the relay keeps. Secrets arrive here already hashed; no method ever sees a
// token, code or password in the clear. Failures are storage faults (the caller answers 5xx);
// "not found" is an empty optional or false.
class RelayStore {
 public:
  virtual ~RelayStore() = default;

  virtual Result<AccountRecord> createAccount(const std::string& email, const std::string& displayName,
                                              const std::string& passwordHash, std::int64_t now) = 0;
  virtual Result<std::optional<AccountRecord>> findAccountByEmail(const std::string& email) = 0;
  virtual Result<std::optional<AccountRecord>> findAccount(const std::string& accountId) = 0;
  virtual Result<std::vector<AccountRecord>> listAccounts() = 0;
  // Removes the account and everything that hangs off it.
  virtual Result<bool> deleteAccount(const std::string& accountId) = 0;

  virtual Result<Done> storeAccessToken(const std::string& tokenHash, const std::string& accountId, std::int64_t now,
                                        std::int64_t expiresAt) = 0;
  virtual Result<std::optional<AccountRecord>> accountForAccessToken(const std::string& tokenHash,
                                                                     std::int64_t now) = 0;

  // Same account, role and key register again as the same device: its id is kept.
  virtual Result<DeviceRecord> registerDevice(const DeviceRecord& device) = 0;
  virtual Result<std::optional<DeviceRecord>> findDevice(const std::string& deviceId) = 0;
  virtual Result<std::vector<DeviceRecord>> listDevices(const std::string& accountId) = 0;
  virtual Result<bool> deleteDevice(const std::string& accountId, const std::string& deviceId) = 0;

  virtual Result<Done> storePairingCode(const std::string& codeHash, const std::string& accountId,
                                        std::int64_t expiresAt) = 0;
  // Single use: a claimed code is gone whatever happens next.
  virtual Result<std::optional<std::string>> claimPairingCode(const std::string& codeHash, std::int64_t now) = 0;

  virtual Result<Done> createWebSession(const std::string& pollChallenge, const std::string& provider,
                                        std::int64_t expiresAt) = 0;
  virtual Result<bool> webSessionIsOpen(const std::string& pollChallenge, std::int64_t now) = 0;
  virtual Result<bool> completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                          std::int64_t now) = 0;
  // A completed session is handed out once and then forgotten.
  virtual Result<WebSessionTake> takeWebSession(const std::string& pollChallenge, std::int64_t now) = 0;

  virtual Result<Done> createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) = 0;
  virtual Result<std::optional<ApprovalRecord>> findApprovalRequest(const std::string& requestId) = 0;
  virtual Result<bool> pendingShortCodeInUse(const std::string& accountId, const std::string& shortCodeHash,
                                             std::int64_t now) = 0;
  // Approves the account's pending, unexpired request with this code; nothing when none fits.
  virtual Result<std::optional<ApprovalRecord>> approveByShortCode(const std::string& accountId,
                                                                   const std::string& shortCodeHash,
                                                                   const std::string& grantId,
                                                                   const std::string& grantTokenHash,
                                                                   std::int64_t durationSec, std::int64_t now) = 0;
  // Marks an approved, unused, unexpired grant for exactly this viewer and host as used.
  virtual Result<std::optional<ApprovalRecord>> consumeGrant(const std::string& grantTokenHash,
                                                             const std::string& viewerDeviceId,
                                                             const std::string& hostDeviceId, std::int64_t now) = 0;

  virtual Result<Done> purgeExpired(std::int64_t now) = 0;
};

}  // namespace quorvex::relay
