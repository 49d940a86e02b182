#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/store/pg_connection.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// The store that several relay processes share: one PostgreSQL database. Each call borrows
// one connection of a small pool, so store workers run side by side; every single-use rule
// is one conditional statement or a row lock, so two relays racing for the same code, sign-in
// or grant see exactly one winner.
class PostgresRelayStore final : public RelayStore {
 public:
  // Connects, then creates the schema or brings it up to date (relays starting together
  // take turns). `connections` bounds the pool.
  static Result<std::unique_ptr<PostgresRelayStore>> open(const std::string& url, int connections = 4);
  ~PostgresRelayStore() override;

  Result<AccountRecord> createAccount(const std::string& email, const std::string& displayName,
                                      const std::string& passwordHash, std::int64_t now) override;
  Result<std::optional<AccountRecord>> findAccountByEmail(const std::string& email) override;
  Result<std::optional<AccountRecord>> findAccount(const std::string& accountId) override;
  Result<std::vector<AccountRecord>> listAccounts() override;
  Result<Done> updatePasswordHash(const std::string& accountId, const std::string& passwordHash) override;
  Result<bool> deleteAccount(const std::string& accountId) override;

  Result<Done> storeAccessToken(const AccessTokenRecord& token) override;
  Result<std::optional<TokenHolder>> findAccessToken(const std::string& tokenHash, std::int64_t now) override;
  Result<bool> bindAccessToken(const std::string& tokenHash, TokenScope scope, const std::string& deviceId) override;

  Result<DeviceRecord> registerDevice(const DeviceRecord& device) override;
  Result<std::optional<DeviceRecord>> findDevice(const std::string& deviceId) override;
  Result<std::vector<DeviceRecord>> listDevices(const std::string& accountId) override;
  Result<bool> deleteDevice(const std::string& accountId, const std::string& deviceId) override;

  Result<Done> storePairingCode(const std::string& codeHash, const std::string& accountId,
                                std::int64_t expiresAt) override;
  Result<std::optional<std::string>> claimPairingCode(const std::string& codeHash, std::int64_t now) override;

  Result<Done> createWebSession(const WebSessionRecord& session) override;
  Result<std::optional<WebSessionRecord>> findOpenWebSession(const std::string& pollChallenge,
                                                             std::int64_t now) override;
  Result<bool> completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                  std::int64_t now) override;
  Result<WebSessionTake> takeWebSession(const std::string& pollChallenge, std::int64_t now) override;

  Result<Done> createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) override;
  Result<std::optional<ApprovalRecord>> findApprovalRequest(const std::string& requestId) override;
  Result<std::optional<ApprovalRecord>> findPendingByShortCode(const std::string& accountId,
                                                               const std::string& shortCodeHash,
                                                               std::int64_t now) override;
  Result<ApprovalOutcome> approveByShortCode(const std::string& accountId, const std::string& shortCodeHash,
                                             const Approver& approver, const ApprovalDecision& decision,
                                             std::int64_t now) override;
  Result<std::optional<ApprovalRecord>> consumeGrant(const std::string& grantTokenHash,
                                                     const std::string& viewerDeviceId,
                                                     const std::string& hostDeviceId, std::int64_t now) override;

  Result<Done> purgeExpired(std::int64_t now) override;

 private:
  class Lease;
  PostgresRelayStore(std::string url, int connections);

  // A connection for one call: an idle one, a new one while the pool has room, else the next
  // one handed back.
  Result<Lease> borrow();
  void giveBack(std::unique_ptr<PgConnection> connection);
  Result<std::unique_ptr<PgConnection>> connectPrepared();

  const std::string url_;
  const int capacity_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  int open_ = 0;
};

}  // namespace quorvex::relay
