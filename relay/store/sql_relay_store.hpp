#pragma once

#include "relay/store/relay_store.hpp"
#include "relay/store/sql_lease.hpp"

namespace quorvex::relay {

// The relay store over SQL: its statements, row readers and single-use rules, written once.
// An engine (SQLite, PostgreSQL) supplies only its connections, its schema history and the
// little of its dialect that differs. Every rule is one conditional statement, or a
// transaction around a locked row, so racing callers (also other relay processes on the
// same database) see exactly one winner.
class SqlRelayStore : public RelayStore {
 public:
  // The tables as this version writes them, in SQL both engines take; engines apply it to an
  // empty database and record it as their latest schema version.
  static const char* schema();
  // The version `query` reads (one number) of a database's schema, refused when a newer
  // relay wrote it.
  static Result<std::int64_t> schemaVersion(SqlConnection& connection, const SqlStatement& query,
                                            std::int64_t latest);

  Result<AccountRecord> createAccount(const std::string& email, const std::string& displayName,
                                      const std::string& passwordHash, std::int64_t now) final;
  Result<std::optional<AccountRecord>> findAccountByEmail(const std::string& email) final;
  Result<std::optional<AccountRecord>> findAccount(const std::string& accountId) final;
  Result<std::vector<AccountRecord>> listAccounts() final;
  Result<Done> updatePasswordHash(const std::string& accountId, const std::string& passwordHash) final;
  Result<bool> deleteAccount(const std::string& accountId) final;

  Result<Done> storeAccessToken(const AccessTokenRecord& token) final;
  Result<std::optional<TokenHolder>> findAccessToken(const std::string& tokenHash, std::int64_t now) final;
  Result<bool> bindAccessToken(const std::string& tokenHash, TokenScope scope, const std::string& deviceId) final;

  Result<DeviceRecord> registerDevice(const DeviceRecord& device) final;
  Result<std::optional<DeviceRecord>> findDevice(const std::string& deviceId) final;
  Result<std::vector<DeviceRecord>> listDevices(const std::string& accountId) final;
  Result<bool> deleteDevice(const std::string& accountId, const std::string& deviceId) final;

  Result<Done> storePairingCode(const std::string& codeHash, const std::string& accountId,
                                std::int64_t expiresAt) final;
  Result<std::optional<std::string>> claimPairingCode(const std::string& codeHash, std::int64_t now) final;

  Result<Done> createWebSession(const WebSessionRecord& session) final;
  Result<std::optional<WebSessionRecord>> findOpenWebSession(const std::string& pollChallenge,
                                                             std::int64_t now) final;
  Result<bool> completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                  std::int64_t now) final;
  Result<WebSessionTake> takeWebSession(const std::string& pollChallenge, std::int64_t now) final;

  Result<Done> createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) final;
  Result<std::optional<ApprovalRecord>> findApprovalRequest(const std::string& requestId) final;
  Result<std::optional<ApprovalRecord>> findPendingByShortCode(const std::string& accountId,
                                                               const std::string& shortCodeHash,
                                                               std::int64_t now) final;
  Result<ApprovalOutcome> approveByShortCode(const std::string& accountId, const std::string& shortCodeHash,
                                             const Approver& approver, const ApprovalDecision& decision,
                                             std::int64_t now) final;
  Result<std::optional<ApprovalRecord>> consumeGrant(const std::string& grantTokenHash,
                                                     const std::string& viewerDeviceId,
                                                     const std::string& hostDeviceId, std::int64_t now) final;

  Result<Done> purgeExpired(std::int64_t now) final;

 protected:
  SqlRelayStore() = default;

  // A connection for one call.
  virtual Result<SqlLease> borrow() = 0;
  // Whether a transaction locks the rows it reads FOR UPDATE, so that a second approver of
  // the same request waits for the first; false where a write transaction holds the whole
  // database anyway (SQLite), which has no such clause.
  virtual bool locksRows() const = 0;
};

}  // namespace quorvex::relay
