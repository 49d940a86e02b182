/*
 * Implements the store's calls as SQL that the engines share. A call borrows a connection, runs
 * named statements with its values as parameters, and converts the rows by column position; the
 * lease gives the connection back on return. Single-use rules rest on one UPDATE or DELETE whose
 * WHERE clause tests the state it changes, so of two racing callers just one gets the row.
 * Approving by code has to read before it writes and therefore runs in a transaction. Times are
 * plain integers passed in by the caller, and a row counts as lapsed as soon as its expiry equals
 * now.
 */
#include "relay/store/sql_relay_store.hpp"

#include <utility>

#include "common/protocol/bytes.hpp"
#include "common/protocol/secure_random.hpp"
#include "relay/store/sql_transaction.hpp"

namespace quorvex::relay {
namespace {

// Plain CREATE TABLE, so running it a second time fails; the version that schemaVersion reads
// tells the caller whether it is due. Accounts and devices come before the tables that refer to
// them. A token with NULL device_id is unbound, a web session with NULL account_id is still open,
// and grant_token_hash can be UNIQUE because many pending requests may hold NULL there at once.
constexpr const char* kSchema = R"sql(
CREATE TABLE accounts(
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE TABLE devices(
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  platform TEXT NOT NULL,
  device_name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  key_fingerprint TEXT NOT NULL,
  os_version TEXT NOT NULL,
  app_version TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  UNIQUE(account_id, role, key_fingerprint));
CREATE TABLE access_tokens(
  token_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  scope TEXT NOT NULL,
  device_id TEXT REFERENCES devices(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL);
CREATE INDEX access_tokens_by_device ON access_tokens(device_id);
CREATE TABLE pairing_codes(
  code_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL);
CREATE TABLE web_sessions(
  poll_challenge TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  account_id TEXT REFERENCES accounts(id) ON DELETE CASCADE,
  requester_address TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL);
CREATE TABLE approval_requests(
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  viewer_device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  host_device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  requested_by_token_hash TEXT NOT NULL,
  short_code_hash TEXT NOT NULL,
  status TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  grant_id TEXT,
  grant_token_hash TEXT UNIQUE,
  grant_sealed TEXT NOT NULL DEFAULT '',
  grant_expires_at BIGINT,
  duration_sec BIGINT,
  grant_used BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX approval_by_code ON approval_requests(account_id, short_code_hash);
)sql";

// These macros let adjacent string literals join into one constant statement. Their column order
// is a contract: the converters below read by position, and the account and device inserts pass
// their parameters in the same order, so a change here has to be made there too.
#define QV_ACCOUNT_COLUMNS "id, email, display_name, password_hash, created_at"
#define QV_DEVICE_COLUMNS \
  "id, account_id, role, platform, device_name, public_key, key_fingerprint, os_version, app_version, created_at"
// The order is that of approvalFrom, not of the table: requested_by_token_hash is column 10 and
// grant_sealed column 11.
#define QV_APPROVAL_COLUMNS                                                                               \
  "id, account_id, viewer_device_id, host_device_id, status, expires_at, grant_id, grant_expires_at, " \
  "duration_sec, grant_used, requested_by_token_hash, grant_sealed"
// The account's pending, unexpired request with a code, the newest should two share it.
#define QV_PENDING_BY_CODE                                                                                      \
  "SELECT " QV_APPROVAL_COLUMNS " FROM approval_requests "                                                      \
  "WHERE account_id = $1 AND short_code_hash = $2 AND status = 'PENDING' AND expires_at > $3 "                  \
  "ORDER BY expires_at DESC LIMIT 1"

constexpr SqlStatement kInsertAccount{"insert_account",
                                      "INSERT INTO accounts(" QV_ACCOUNT_COLUMNS ") VALUES($1,$2,$3,$4,$5)"};
constexpr SqlStatement kAccountByEmail{"account_by_email",
                                       "SELECT " QV_ACCOUNT_COLUMNS " FROM accounts WHERE email = $1"};
constexpr SqlStatement kAccountById{"account_by_id", "SELECT " QV_ACCOUNT_COLUMNS " FROM accounts WHERE id = $1"};
constexpr SqlStatement kAllAccounts{"all_accounts",
                                    "SELECT " QV_ACCOUNT_COLUMNS " FROM accounts ORDER BY created_at, email"};
constexpr SqlStatement kUpdatePassword{"update_password", "UPDATE accounts SET password_hash = $1 WHERE id = $2"};
constexpr SqlStatement kDeleteAccount{"delete_account", "DELETE FROM accounts WHERE id = $1"};
constexpr SqlStatement kInsertToken{"insert_token",
                                    "INSERT INTO access_tokens(token_hash, account_id, scope, device_id, created_at, "
                                    "expires_at) VALUES($1,$2,$3,$4,$5,$6)"};
// Columns 0 to 5 are the token and 6 to 10 its account, as tokenHolderFrom expects. An expired
// token gives no row, the same as an unknown one.
constexpr SqlStatement kTokenHolder{"token_holder",
                                    "SELECT t.token_hash, t.account_id, t.scope, t.device_id, t.created_at, "
                                    "t.expires_at, a.id, a.email, a.display_name, a.password_hash, a.created_at "
                                    "FROM access_tokens t JOIN accounts a ON a.id = t.account_id "
                                    "WHERE t.token_hash = $1 AND t.expires_at > $2"};
// The NULL test makes binding a one-time step: once a device id is set, a second update matches no
// row.
constexpr SqlStatement kBindToken{"bind_token",
                                  "UPDATE access_tokens SET scope = $1, device_id = $2 "
                                  "WHERE token_hash = $3 AND device_id IS NULL"};
// The same account, role and key register again as the same device, whoever races.
constexpr SqlStatement kUpsertDevice{"upsert_device",
                                     "INSERT INTO devices(" QV_DEVICE_COLUMNS ") "
                                     "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) "
                                     "ON CONFLICT (account_id, role, key_fingerprint) DO UPDATE SET "
                                     "platform = EXCLUDED.platform, device_name = EXCLUDED.device_name, "
                                     "public_key = EXCLUDED.public_key, os_version = EXCLUDED.os_version, "
                                     "app_version = EXCLUDED.app_version RETURNING id, created_at"};
constexpr SqlStatement kDeviceById{"device_by_id", "SELECT " QV_DEVICE_COLUMNS " FROM devices WHERE id = $1"};
constexpr SqlStatement kDevicesOfAccount{
    "devices_of_account", "SELECT " QV_DEVICE_COLUMNS " FROM devices WHERE account_id = $1 ORDER BY created_at, id"};
constexpr SqlStatement kDeleteDevice{"delete_device", "DELETE FROM devices WHERE id = $1 AND account_id = $2"};
constexpr SqlStatement kInsertPairingCode{
    "insert_pairing_code", "INSERT INTO pairing_codes(code_hash, account_id, expires_at) VALUES($1,$2,$3)"};
// Single use: the code leaves whether or not it is still valid.
constexpr SqlStatement kClaimPairingCode{
    "claim_pairing_code", "DELETE FROM pairing_codes WHERE code_hash = $1 RETURNING account_id, expires_at"};
constexpr SqlStatement kInsertWebSession{"insert_web_session",
                                         "INSERT INTO web_sessions(poll_challenge, provider, requester_address, "
                                         "created_at, expires_at) VALUES($1,$2,$3,$4,$5)"};
constexpr SqlStatement kOpenWebSession{"open_web_session",
                                       "SELECT poll_challenge, provider, requester_address, created_at, expires_at "
                                       "FROM web_sessions WHERE poll_challenge = $1 AND account_id IS NULL "
                                       "AND expires_at > $2"};
// The first completion wins: after it account_id is no longer NULL, so another sign-in cannot
// replace the account.
constexpr SqlStatement kCompleteWebSession{"complete_web_session",
                                           "UPDATE web_sessions SET account_id = $1 "
                                           "WHERE poll_challenge = $2 AND account_id IS NULL AND expires_at > $3"};
// Completed or lapsed sessions leave on the poll that sees them; exactly one poll gets the row.
constexpr SqlStatement kTakeWebSession{"take_web_session",
                                       "DELETE FROM web_sessions WHERE poll_challenge = $1 "
                                       "AND (account_id IS NOT NULL OR expires_at <= $2) RETURNING account_id"};
constexpr SqlStatement kWebSessionExists{"web_session_exists",
                                         "SELECT 1 FROM web_sessions WHERE poll_challenge = $1"};
constexpr SqlStatement kInsertApproval{"insert_approval",
                                       "INSERT INTO approval_requests(id, account_id, viewer_device_id, "
                                       "host_device_id, requested_by_token_hash, short_code_hash, status, "
                                       "expires_at) VALUES($1,$2,$3,$4,$5,$6,'PENDING',$7)"};
constexpr SqlStatement kApprovalById{"approval_by_id",
                                     "SELECT " QV_APPROVAL_COLUMNS " FROM approval_requests WHERE id = $1"};
constexpr SqlStatement kPendingByCode{"pending_by_code", QV_PENDING_BY_CODE};
// The row stays locked until the approval commits: a second approver waits, then no longer
// finds it pending.
constexpr SqlStatement kLockPendingByCode{"lock_pending_by_code", QV_PENDING_BY_CODE " FOR UPDATE"};
constexpr SqlStatement kApprove{"approve",
                                "UPDATE approval_requests SET status = 'APPROVED', grant_id = $1, "
                                "grant_token_hash = $2, grant_sealed = $3, grant_expires_at = $4, duration_sec = $5 "
                                "WHERE id = $6 AND status = 'PENDING'"};
// An approved, unused, unexpired grant for exactly this viewer and host, spent in the same step.
constexpr SqlStatement kConsumeGrant{"consume_grant",
                                     "UPDATE approval_requests SET grant_used = TRUE WHERE grant_token_hash = $1 "
                                     "AND viewer_device_id = $2 AND host_device_id = $3 AND status = 'APPROVED' "
                                     "AND NOT grant_used AND grant_expires_at > $4 RETURNING " QV_APPROVAL_COLUMNS};
// A pending request is judged by its own expiry, an approved one by its grant's. A request that
// expired at 1000 but was approved with a grant until 1300 therefore stays until now reaches 1300.
constexpr SqlStatement kPurgeStatements[] = {
    {"purge_tokens", "DELETE FROM access_tokens WHERE expires_at <= $1"},
    {"purge_codes", "DELETE FROM pairing_codes WHERE expires_at <= $1"},
    {"purge_web_sessions", "DELETE FROM web_sessions WHERE expires_at <= $1"},
    {"purge_approvals",
     "DELETE FROM approval_requests WHERE (status = 'PENDING' AND expires_at <= $1) OR "
     "(status = 'APPROVED' AND grant_expires_at <= $1)"},
};

#undef QV_ACCOUNT_COLUMNS
#undef QV_DEVICE_COLUMNS
#undef QV_APPROVAL_COLUMNS
#undef QV_PENDING_BY_CODE

// Nothing checks here whether the id is taken: it is random, and the primary key would refuse a
// clash.
std::string newId(const char* prefix) { return prefix + toHexLower(secureRandomBytes(12)); }

// `first` shifts the window when the account's columns follow others in the row; with first = 6,
// the creation time is read from column 10.
AccountRecord accountFrom(const SqlRows& rows, int row, int first = 0) {
  return AccountRecord{rows.text(row, first), rows.text(row, first + 1), rows.text(row, first + 2),
                       rows.text(row, first + 3), rows.integer(row, first + 4)};
}

DeviceRecord deviceFrom(const SqlRows& rows, int row) {
  return DeviceRecord{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2), rows.text(row, 3),
                      rows.text(row, 4), rows.text(row, 5), rows.text(row, 6), rows.text(row, 7),
                      rows.text(row, 8), rows.integer(row, 9)};
}

// A status text other than APPROVED reads as Pending. The grant columns are NULL in the database
// until kApprove fills them.
ApprovalRecord approvalFrom(const SqlRows& rows, int row) {
  ApprovalRecord approval;
  approval.requestId = rows.text(row, 0);
  approval.accountId = rows.text(row, 1);
  approval.viewerDeviceId = rows.text(row, 2);
  approval.hostDeviceId = rows.text(row, 3);
  approval.status = rows.text(row, 4) == "APPROVED" ? ApprovalStatus::Approved : ApprovalStatus::Pending;
  approval.expiresAt = rows.integer(row, 5);
  approval.grantId = rows.text(row, 6);
  approval.grantExpiresAt = rows.integer(row, 7);
  approval.durationSec = rows.integer(row, 8);
  approval.grantUsed = rows.boolean(row, 9);
  approval.requestedByTokenHash = rows.text(row, 10);
  approval.sealedGrantToken = rows.text(row, 11);
  return approval;
}

WebSessionRecord webSessionFrom(const SqlRows& rows, int row) {
  return WebSessionRecord{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2), rows.integer(row, 3),
                          rows.integer(row, 4)};
}

std::optional<TokenHolder> tokenHolderFrom(const SqlRows& rows, int row) {
  auto scope = tokenScopeFromText(rows.text(row, 2));
  if (!scope) return std::nullopt;  // a scope this version does not know grants nothing
  TokenHolder holder;
  holder.token = AccessTokenRecord{rows.text(row, 0), rows.text(row, 1), *scope, rows.text(row, 3),
                                   rows.integer(row, 4), rows.integer(row, 5)};
  holder.account = accountFrom(rows, row, 6);
  return holder;
}

// Turns a storage failure into an error and an empty result into an empty optional, so a caller
// can tell a fault from a record that was not found. Rows after the first are ignored; the queries
// used with it look up by a unique key or carry LIMIT 1.
template <typename Record, typename Convert>
Result<std::optional<Record>> firstRow(Result<SqlRows> rows, Convert convert) {
  if (!rows) return rows.error();
  if (rows.value().count() == 0) return std::optional<Record>();
  return std::optional<Record>(convert(rows.value(), 0));
}

template <typename Record, typename Convert>
Result<std::vector<Record>> everyRow(Result<SqlRows> rows, Convert convert) {
  if (!rows) return rows.error();
  std::vector<Record> records;
  for (int row = 0; row < rows.value().count(); ++row) records.push_back(convert(rows.value(), row));
  return records;
}

// Reads the affected count, not the row count: an UPDATE or DELETE without RETURNING yields no
// rows even when it changed some.
Result<bool> touchedAny(Result<SqlRows> rows) {
  if (!rows) return rows.error();
  return rows.value().affected() > 0;
}

// Drops the counts, so a statement that matched nothing still answers Done.
Result<Done> done(Result<SqlRows> rows) {
  if (!rows) return rows.error();
  return Done{};
}

Error duplicate(const std::string& what) { return Error{"QuorvexRelay.Store", 409, what}; }

// An insert whose key may already exist: that answers 409 with `what`, any other failure as it is.
Result<Done> inserted(Result<SqlRows> rows, const SqlConnection& connection, const char* what) {
  if (rows) return Done{};
  // The flag describes the connection's last failed statement, so nothing else may run on this
  // connection between the insert and this test.
  if (connection.lastFailureWasDuplicate()) return duplicate(what);
  return rows.error();
}

}  // namespace

const char* SqlRelayStore::schema() { return kSchema; }

// Reads the recorded version through the engine's own query, which must yield a row with a number
// in its first column. With latest = 1, a stored 0 is returned and the caller applies the schema,
// 1 is returned as current, and 2 fails with code 3, so an older program does not go on to use
// tables it does not know.
Result<std::int64_t> SqlRelayStore::schemaVersion(SqlConnection& connection, const SqlStatement& query,
                                                  std::int64_t latest) {
  auto rows = connection.run(query, {});
  if (!rows) return rows.error();
  const std::int64_t version = rows.value().integer(0, 0);
  if (version > latest) {
    return Error{"QuorvexRelay.Store", 3, "the database was written by a newer QuorvexRelay (schema " +
                                              std::to_string(version) + ")"};
  }
  return version;
}

Result<AccountRecord> SqlRelayStore::createAccount(const std::string& email, const std::string& displayName,
                                                   const std::string& passwordHash, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  AccountRecord account{newId("acc_"), email, displayName, passwordHash, now};
  auto rows = connection.value()->run(kInsertAccount, {sqlText(account.accountId), sqlText(email), sqlText(displayName),
                                                  sqlText(passwordHash), sqlInteger(now)});
  // The UNIQUE constraint on email decides, with no lookup beforehand, so two sign-ups racing for
  // one address give one account and one 409.
  if (auto stored = inserted(std::move(rows), *connection.value(), "an account with this e-mail exists"); !stored) {
    return stored.error();
  }
  return account;
}

// The e-mail is compared exactly as given, so upper and lower case count as different unless the
// caller normalises them first.
Result<std::optional<AccountRecord>> SqlRelayStore::findAccountByEmail(const std::string& email) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<AccountRecord>(connection.value()->run(kAccountByEmail, {sqlText(email)}),
                                 [](const SqlRows& rows, int row) { return accountFrom(rows, row); });
}

Result<std::optional<AccountRecord>> SqlRelayStore::findAccount(const std::string& accountId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<AccountRecord>(connection.value()->run(kAccountById, {sqlText(accountId)}),
                                 [](const SqlRows& rows, int row) { return accountFrom(rows, row); });
}

Result<std::vector<AccountRecord>> SqlRelayStore::listAccounts() {
  auto connection = borrow();
  if (!connection) return connection.error();
  return everyRow<AccountRecord>(connection.value()->run(kAllAccounts, {}),
                                 [](const SqlRows& rows, int row) { return accountFrom(rows, row); });
}

// Answers Done even if no account has this id. Tokens already issued stay as they are, since this
// changes nothing but the accounts row.
Result<Done> SqlRelayStore::updatePasswordHash(const std::string& accountId, const std::string& passwordHash) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(connection.value()->run(kUpdatePassword, {sqlText(passwordHash), sqlText(accountId)}));
}

// One DELETE is enough: the ON DELETE CASCADE references in the schema take the account's devices,
// tokens, pairing codes, web sessions and approval requests along. False means there was no such
// account.
Result<bool> SqlRelayStore::deleteAccount(const std::string& accountId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(connection.value()->run(kDeleteAccount, {sqlText(accountId)}));
}

// An unbound token needs NULL rather than an empty device id: kBindToken searches for NULL, and an
// empty string would have to name a row in devices.
Result<Done> SqlRelayStore::storeAccessToken(const AccessTokenRecord& token) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(connection.value()->run(kInsertToken, {sqlText(token.tokenHash), sqlText(token.accountId),
                                                sqlText(tokenScopeText(token.scope)), sqlNullableText(token.deviceId),
                                                sqlInteger(token.createdAt), sqlInteger(token.expiresAt)}));
}

Result<std::optional<TokenHolder>> SqlRelayStore::findAccessToken(const std::string& tokenHash, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  // Two layers of optional: the outer one is empty when no live token matched, the inner one when
  // the row's scope text is unknown. Both end as an empty answer below, so neither yields a
  // holder.
  auto found = firstRow<std::optional<TokenHolder>>(
      connection.value()->run(kTokenHolder, {sqlText(tokenHash), sqlInteger(now)}), tokenHolderFrom);
  if (!found) return found.error();
  if (!found.value()) return std::optional<TokenHolder>();
  return *found.value();
}

// False covers a token that is already bound and one that does not exist. Expiry is not part of
// this test; findAccessToken is what checks it.
Result<bool> SqlRelayStore::bindAccessToken(const std::string& tokenHash, TokenScope scope,
                                            const std::string& deviceId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(
      connection.value()->run(kBindToken, {sqlText(tokenScopeText(scope)), sqlText(deviceId), sqlText(tokenHash)}));
}

// The insert turns into an update when account, role and key fingerprint already exist, all in one
// statement, so two racing registrations end as one device. The deviceId in the argument is not
// used.
Result<DeviceRecord> SqlRelayStore::registerDevice(const DeviceRecord& device) {
  auto connection = borrow();
  if (!connection) return connection.error();
  // The new id is just a proposal: on a conflict the row keeps its own id and created_at, and
  // RETURNING tells which ones hold. A device first registered at 100 that comes back at 500 gets
  // its old id and createdAt 100, with the platform, name and versions it sent now.
  auto rows = connection.value()->run(
      kUpsertDevice, {sqlText(newId("dev_")), sqlText(device.accountId), sqlText(device.role), sqlText(device.platform),
                      sqlText(device.deviceName), sqlText(device.publicKey), sqlText(device.keyFingerprint),
                      sqlText(device.osVersion), sqlText(device.appVersion), sqlInteger(device.createdAt)});
  if (!rows) return rows.error();
  if (rows.value().count() != 1) return Error{"QuorvexRelay.Store", 1, "device registration returned no row"};
  // The other fields equal what was just written, so the argument serves as the record and the two
  // values the database decides are replaced.
  DeviceRecord stored = device;
  stored.deviceId = rows.value().text(0, 0);
  stored.createdAt = rows.value().integer(0, 1);
  return stored;
}

Result<std::optional<DeviceRecord>> SqlRelayStore::findDevice(const std::string& deviceId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<DeviceRecord>(connection.value()->run(kDeviceById, {sqlText(deviceId)}), deviceFrom);
}

Result<std::vector<DeviceRecord>> SqlRelayStore::listDevices(const std::string& accountId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return everyRow<DeviceRecord>(connection.value()->run(kDevicesOfAccount, {sqlText(accountId)}), deviceFrom);
}

// The account id in the WHERE clause keeps one account from deleting another's device: a foreign
// device id matches nothing and answers false. Tokens and approval requests that refer to the
// device go by cascade.
Result<bool> SqlRelayStore::deleteDevice(const std::string& accountId, const std::string& deviceId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(connection.value()->run(kDeleteDevice, {sqlText(deviceId), sqlText(accountId)}));
}

Result<Done> SqlRelayStore::storePairingCode(const std::string& codeHash, const std::string& accountId,
                                             std::int64_t expiresAt) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(
      connection.value()->run(kInsertPairingCode, {sqlText(codeHash), sqlText(accountId), sqlInteger(expiresAt)}));
}

// DELETE with RETURNING takes and reads the code in one step, so of two claims at once just one
// receives the row.
Result<std::optional<std::string>> SqlRelayStore::claimPairingCode(const std::string& codeHash, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto rows = connection.value()->run(kClaimPairingCode, {sqlText(codeHash)});
  if (!rows) return rows.error();
  // The expiry is tested after the delete, so a late claim uses the code up as well. A code that
  // expires at 1000 is accepted at 999 and refused at 1000. Unknown and expired codes give the
  // same empty answer.
  if (rows.value().count() == 0 || rows.value().integer(0, 1) <= now) return std::optional<std::string>();
  return std::optional<std::string>(rows.value().text(0, 0));
}

Result<Done> SqlRelayStore::createWebSession(const WebSessionRecord& session) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto rows = connection.value()->run(kInsertWebSession, {sqlText(session.pollChallenge), sqlText(session.provider),
                                                     sqlText(session.requesterAddress), sqlInteger(session.createdAt),
                                                     sqlInteger(session.expiresAt)});
  return inserted(std::move(rows), *connection.value(), "this challenge is already in use");
}

// Changes nothing, so it can be asked repeatedly. Completed, lapsed and unknown challenges look
// the same here: empty.
Result<std::optional<WebSessionRecord>> SqlRelayStore::findOpenWebSession(const std::string& pollChallenge,
                                                                          std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<WebSessionRecord>(connection.value()->run(kOpenWebSession, {sqlText(pollChallenge), sqlInteger(now)}),
                                    webSessionFrom);
}

// Sets the account on an open, unexpired session in one update; false if it was completed before,
// has lapsed or is not there. The poll then learns the account through takeWebSession.
Result<bool> SqlRelayStore::completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                               std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(
      connection.value()->run(kCompleteWebSession, {sqlText(accountId), sqlText(pollChallenge), sqlInteger(now)}));
}

// Answers a poll with at most two statements. The DELETE removes a session that is completed or
// lapsed and returns its account; if it removed nothing, the second query tells a session still
// waiting from one that is gone.
Result<WebSessionTake> SqlRelayStore::takeWebSession(const std::string& pollChallenge, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto taken = connection.value()->run(kTakeWebSession, {sqlText(pollChallenge), sqlInteger(now)});
  if (!taken) return taken.error();
  if (taken.value().count() > 0) {
    // A deleted row without an account was removed because it lapsed. One with an account counts
    // as Completed even when its expiry has passed, since the DELETE accepts either condition.
    if (taken.value().isNull(0, 0)) return WebSessionTake{WebSessionState::Expired, {}};
    return WebSessionTake{WebSessionState::Completed, taken.value().text(0, 0)};
  }
  // The two statements are not one transaction. A session completed in between still reads as
  // Pending here, and a later poll takes it.
  auto waiting = connection.value()->run(kWebSessionExists, {sqlText(pollChallenge)});
  if (!waiting) return waiting.error();
  // A missing row means an unknown challenge or one that an earlier poll already took; both read
  // as Expired.
  return WebSessionTake{waiting.value().count() > 0 ? WebSessionState::Pending : WebSessionState::Expired, {}};
}

// Writes the request as PENDING whatever status the record carries, and leaves its grant fields
// out: approveByShortCode fills them in. The schema requires the account and both devices to
// exist.
Result<Done> SqlRelayStore::createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(connection.value()->run(kInsertApproval, {sqlText(request.requestId), sqlText(request.accountId),
                                                   sqlText(request.viewerDeviceId), sqlText(request.hostDeviceId),
                                                   sqlText(request.requestedByTokenHash), sqlText(shortCodeHash),
                                                   sqlInteger(request.expiresAt)}));
}

// Returns the request in any state, expired ones included until purgeExpired removes them, so the
// caller has to look at the status and the expiry fields.
Result<std::optional<ApprovalRecord>> SqlRelayStore::findApprovalRequest(const std::string& requestId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<ApprovalRecord>(connection.value()->run(kApprovalById, {sqlText(requestId)}), approvalFrom);
}

// A plain read that locks nothing: the request can be approved or lapse right after, which is why
// approveByShortCode repeats the same query before it writes.
Result<std::optional<ApprovalRecord>> SqlRelayStore::findPendingByShortCode(const std::string& accountId,
                                                                            const std::string& shortCodeHash,
                                                                            std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<ApprovalRecord>(
      connection.value()->run(kPendingByCode, {sqlText(accountId), sqlText(shortCodeHash), sqlInteger(now)}),
      approvalFrom);
}

// Finds the pending request, refuses the one who asked for it, and writes the grant, all in one
// transaction. The kinds tell the outcomes apart: NoMatch for a code that is wrong, lapsed or
// already approved, OwnRequest for the requester, and Approved with the updated record. Storage
// failures come back as errors.
Result<ApprovalOutcome> SqlRelayStore::approveByShortCode(const std::string& accountId,
                                                          const std::string& shortCodeHash, const Approver& approver,
                                                          const ApprovalDecision& decision, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  SqlConnection& db = *connection.value();
  // Declared after the lease, so it is destroyed first: the transaction object is gone before the
  // connection goes back for another caller.
  SqlTransaction transaction(db);
  if (auto begun = transaction.begin(); !begun) return begun.error();
  // FOR UPDATE is left out for an engine that does not lock rows, since SQLite does not accept
  // that clause; the status test in kApprove still catches a request that is no longer pending.
  const SqlStatement& pendingByCode = locksRows() ? kLockPendingByCode : kPendingByCode;
  auto pending = firstRow<ApprovalRecord>(
      db.run(pendingByCode, {sqlText(accountId), sqlText(shortCodeHash), sqlInteger(now)}), approvalFrom);
  if (!pending) return pending.error();
  if (!pending.value()) return ApprovalOutcome{};
  ApprovalRecord approved = *pending.value();
  // The refusal comes before any write, so the request stays pending and another device can still
  // approve it.
  if (isOwnRequest(approved, approver)) return ApprovalOutcome{ApprovalOutcome::Kind::OwnRequest, std::nullopt};
  approved.status = ApprovalStatus::Approved;
  approved.grantId = decision.grantId;
  approved.sealedGrantToken = decision.sealedGrantToken;
  approved.durationSec = decision.durationSec;
  // The grant runs from the moment of approval, not from the request, and adding durationSec means
  // that now is in seconds: at 1000 with a duration of 300 it ends at 1300, so consumeGrant
  // accepts it up to 1299.
  approved.grantExpiresAt = now + decision.durationSec;
  // The row gets the same values as the record above, plus the grant token's hash, for which
  // ApprovalRecord has no field.
  auto changed = touchedAny(db.run(kApprove, {sqlText(decision.grantId), sqlText(decision.grantTokenHash),
                                              sqlText(decision.sealedGrantToken), sqlInteger(approved.grantExpiresAt),
                                              sqlInteger(decision.durationSec), sqlText(approved.requestId)}));
  if (!changed) return changed.error();
  // No row changed means the request stopped being pending after the read, which is reported like
  // a code that was not found.
  if (!changed.value()) return ApprovalOutcome{};
  // The approval is reported after the commit has succeeded; returning earlier could hand out a
  // grant the database did not keep.
  if (auto committed = transaction.commit(); !committed) return committed.error();
  return ApprovalOutcome{ApprovalOutcome::Kind::Approved, std::move(approved)};
}

// Check and use are a single UPDATE, so when two callers present one grant, the second finds
// grant_used set and gets an empty optional. RETURNING shows the row after the update, so
// grantUsed is true in the record. A wrong viewer or host also gives empty, and does not spend the
// grant.
Result<std::optional<ApprovalRecord>> SqlRelayStore::consumeGrant(const std::string& grantTokenHash,
                                                                  const std::string& viewerDeviceId,
                                                                  const std::string& hostDeviceId, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<ApprovalRecord>(connection.value()->run(kConsumeGrant, {sqlText(grantTokenHash),
                                                                       sqlText(viewerDeviceId), sqlText(hostDeviceId),
                                                                       sqlInteger(now)}),
                                  approvalFrom);
}

// The deletes run one after another without a common transaction: if one fails, those before it
// stay done and the rest wait for a later call. Lapsed tokens and pairing codes are refused by
// their lookups even before this runs. A completed web session that lapses before it is polled is
// removed here, and its poll then reads Expired.
Result<Done> SqlRelayStore::purgeExpired(std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  for (const SqlStatement& purge : kPurgeStatements) {
    if (auto purged = done(connection.value()->run(purge, {sqlInteger(now)})); !purged) return purged;
  }
  return Done{};
}

}  // namespace quorvex::relay
