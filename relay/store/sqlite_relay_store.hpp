/*
 * Keeps the relay's accounts, tokens, devices, pairing codes, web sessions and approval requests
 * in SQLite, behind the RelayStore interface. A store comes from open, since the constructor is
 * private, and the caller then owns it through the unique_ptr. Methods that deal with expiry take
 * the current time as an argument, so one request can use the same instant throughout. Result
 * carries failure separately from the answer, and the optional or bool inside it tells "nothing
 * there" apart from an error.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "relay/store/relay_store.hpp"

// A forward declaration is enough for the pointer member below, so files that include this header
// do not pull in sqlite3.h.
struct sqlite3;

namespace quorvex::relay {

// The embedded default store. One connection in WAL mode, serialised by a mutex: the relay
// calls it from its store workers, never from the network threads.
class SqliteRelayStore final : public RelayStore {
 public:
  // Creates the file (0600), its folder (0700) and the schema when missing, and brings an
  // older schema up to date.
  static Result<std::unique_ptr<SqliteRelayStore>> open(const std::filesystem::path& path);
  ~SqliteRelayStore() override;

  // The three strings have the same type, so the compiler cannot catch swapped arguments; keep the
  // order email, display name, password hash.
  Result<AccountRecord> createAccount(const std::string& email, const std::string& displayName,
                                      const std::string& passwordHash, std::int64_t now) override;
  // There are three outcomes to handle: an error, success with an empty optional, and success with
  // a record. Check the Result before looking into the optional.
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
  // Takes the short code hash itself, not a request id from findPendingByShortCode, so a caller
  // has no id to carry from one call to the other.
  Result<ApprovalOutcome> approveByShortCode(const std::string& accountId, const std::string& shortCodeHash,
                                             const Approver& approver, const ApprovalDecision& decision,
                                             std::int64_t now) override;
  // The viewer comes before the host, and swapping the two ids would still compile.
  Result<std::optional<ApprovalRecord>> consumeGrant(const std::string& grantTokenHash,
                                                     const std::string& viewerDeviceId,
                                                     const std::string& hostDeviceId, std::int64_t now) override;

  Result<Done> purgeExpired(std::int64_t now) override;

 private:
  // std::make_unique cannot reach a private constructor, so open has to wrap a plain new.
  explicit SqliteRelayStore(sqlite3* db);

  sqlite3* db_;
  // Not recursive: code that holds it must not call a method that locks it again. As a member it
  // also makes the store neither copyable nor movable, so no copy can end up sharing db_.
  std::mutex mutex_;
};

}  // namespace quorvex::relay
