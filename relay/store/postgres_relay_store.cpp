/*
 * Keeps the relay's accounts, devices, access tokens, pairing codes, web sessions and approvals in
 * PostgreSQL, reached through a bounded pool of connections. Opening the store connects once,
 * brings the schema up to date, prepares the statement list and leaves that connection as the
 * first idle one. A store operation then borrows a connection, runs prepared statements by name,
 * turns the rows into records and hands the connection back when its lease is destroyed. The idle
 * list and the connection count are shared between threads under one mutex, while races over rows
 * are settled in the database by conditional statements and a row lock. Callers pass in the
 * current time, and a row whose expiry equals it already counts as expired.
 */
#include "relay/store/postgres_relay_store.hpp"

#include <iterator>
#include <utility>

#include "common/protocol/bytes.hpp"
#include "common/protocol/secure_random.hpp"

namespace quorvex::relay {
namespace {

// Schema versions in order; a database at version N gets every later step, in the
// transaction that records its version.
constexpr const char* kMigrations[] = {
    R"sql(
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
)sql",
};

// Serialises schema changes of relays that start at the same moment.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7461726)";

// A statement and the name it is prepared under. The text goes to the server once per connection;
// after that the store methods run it by name alone.
struct Sql {
  // Must be unique within kAllStatements, because PostgreSQL refuses to prepare a second statement
  // under a name the session already uses.
  const char* name;
  const char* text;
};

// The column lists fix the positions that the row converters read by index. A column added,
// removed or moved here needs the same change in accountFrom, deviceFrom or approvalFrom, and in
// the $n values of the INSERT that shares the list.
#define QV_ACCOUNT_COLUMNS "id, email, display_name, password_hash, created_at"
#define QV_DEVICE_COLUMNS \
  "id, account_id, role, platform, device_name, public_key, key_fingerprint, os_version, app_version, created_at"
// This order differs from the table's: requested_by_token_hash and grant_sealed come last, at
// positions 10 and 11. The hashes of the short code and of the grant token are left out, so they
// never travel back in an ApprovalRecord.
#define QV_APPROVAL_COLUMNS                                                                               \
  "id, account_id, viewer_device_id, host_device_id, status, expires_at, grant_id, grant_expires_at, " \
  "duration_sec, grant_used, requested_by_token_hash, grant_sealed"

constexpr Sql kInsertAccount{"insert_account",
                             "INSERT INTO accounts(" QV_ACCOUNT_COLUMNS ") VALUES($1,$2,$3,$4,$5)"};
constexpr Sql kAccountByEmail{"account_by_email", "SELECT " QV_ACCOUNT_COLUMNS " FROM accounts WHERE email = $1"};
constexpr Sql kAccountById{"account_by_id", "SELECT " QV_ACCOUNT_COLUMNS " FROM accounts WHERE id = $1"};
// The e-mail breaks ties between accounts created at the same time, and since it is unique the
// order is the same on every call.
constexpr Sql kAllAccounts{"all_accounts", "SELECT " QV_ACCOUNT_COLUMNS " FROM accounts ORDER BY created_at, email"};
constexpr Sql kUpdatePassword{"update_password", "UPDATE accounts SET password_hash = $1 WHERE id = $2"};
// The foreign keys cascade, so this one statement also removes the account's devices, tokens,
// pairing codes, completed web sessions and approval requests.
constexpr Sql kDeleteAccount{"delete_account", "DELETE FROM accounts WHERE id = $1"};
constexpr Sql kInsertToken{"insert_token",
                           "INSERT INTO access_tokens(token_hash, account_id, scope, device_id, created_at, "
                           "expires_at) VALUES($1,$2,$3,$4,$5,$6)"};
// Token and account come back in one row: columns 0 to 5 belong to the token, 6 to 10 to the
// account. findAccessToken relies on that split.
constexpr Sql kTokenHolder{"token_holder",
                           "SELECT t.token_hash, t.account_id, t.scope, t.device_id, t.created_at, t.expires_at, "
                           "a.id, a.email, a.display_name, a.password_hash, a.created_at "
                           "FROM access_tokens t JOIN accounts a ON a.id = t.account_id "
                           "WHERE t.token_hash = $1 AND t.expires_at > $2"};
// The NULL test makes binding a one-time step. Once a token belongs to a device, a second bind
// changes no row, even with the same device id.
constexpr Sql kBindToken{"bind_token",
                         "UPDATE access_tokens SET scope = $1, device_id = $2 "
                         "WHERE token_hash = $3 AND device_id IS NULL"};
// The same account, role and key register again as the same device, whoever races.
constexpr Sql kUpsertDevice{"upsert_device",
                            "INSERT INTO devices(" QV_DEVICE_COLUMNS ") VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) "
                            "ON CONFLICT (account_id, role, key_fingerprint) DO UPDATE SET "
                            "platform = EXCLUDED.platform, device_name = EXCLUDED.device_name, "
                            "public_key = EXCLUDED.public_key, os_version = EXCLUDED.os_version, "
                            "app_version = EXCLUDED.app_version RETURNING id, created_at"};
// Looks up by id alone, without an account condition, so the owner has to be read from the
// accountId of the returned record.
constexpr Sql kDeviceById{"device_by_id", "SELECT " QV_DEVICE_COLUMNS " FROM devices WHERE id = $1"};
constexpr Sql kDevicesOfAccount{"devices_of_account",
                                "SELECT " QV_DEVICE_COLUMNS " FROM devices WHERE account_id = $1 ORDER BY created_at, id"};
// The account condition keeps one account from deleting another's device. Tokens bound to the
// device and approval requests that name it as viewer or host go with it by cascade.
constexpr Sql kDeleteDevice{"delete_device", "DELETE FROM devices WHERE id = $1 AND account_id = $2"};
constexpr Sql kInsertPairingCode{"insert_pairing_code",
                                 "INSERT INTO pairing_codes(code_hash, account_id, expires_at) VALUES($1,$2,$3)"};
// Expiry is returned rather than tested, so a lapsed code is deleted by the attempt to claim it as
// well. Deleting and reading in one statement means two simultaneous claims cannot both get the
// row.
constexpr Sql kClaimPairingCode{"claim_pairing_code",
                                "DELETE FROM pairing_codes WHERE code_hash = $1 RETURNING account_id, expires_at"};
// account_id is not listed and starts as NULL, which is what marks a session as still open in the
// statements below.
constexpr Sql kInsertWebSession{"insert_web_session",
                                "INSERT INTO web_sessions(poll_challenge, provider, requester_address, created_at, "
                                "expires_at) VALUES($1,$2,$3,$4,$5)"};
constexpr Sql kOpenWebSession{"open_web_session",
                              "SELECT poll_challenge, provider, requester_address, created_at, expires_at "
                              "FROM web_sessions WHERE poll_challenge = $1 AND account_id IS NULL AND expires_at > $2"};
// Sets the account once: a session that is already completed or has expired matches nothing, so a
// later completion cannot replace the first account.
constexpr Sql kCompleteWebSession{"complete_web_session",
                                  "UPDATE web_sessions SET account_id = $1 "
                                  "WHERE poll_challenge = $2 AND account_id IS NULL AND expires_at > $3"};
// Completed or lapsed sessions leave on the poll that sees them; exactly one poll gets the row.
constexpr Sql kTakeWebSession{"take_web_session",
                              "DELETE FROM web_sessions WHERE poll_challenge = $1 "
                              "AND (account_id IS NOT NULL OR expires_at <= $2) RETURNING account_id"};
// Tells a session that is still waiting from one that is gone, after kTakeWebSession has deleted
// nothing.
constexpr Sql kWebSessionExists{"web_session_exists", "SELECT 1 FROM web_sessions WHERE poll_challenge = $1"};
// The grant columns stay NULL until approval. Many pending rows can coexist despite the UNIQUE on
// grant_token_hash, because PostgreSQL does not treat NULLs as equal there.
constexpr Sql kInsertApproval{"insert_approval",
                              "INSERT INTO approval_requests(id, account_id, viewer_device_id, host_device_id, "
                              "requested_by_token_hash, short_code_hash, status, expires_at) "
                              "VALUES($1,$2,$3,$4,$5,$6,'PENDING',$7)"};
constexpr Sql kApprovalById{"approval_by_id", "SELECT " QV_APPROVAL_COLUMNS " FROM approval_requests WHERE id = $1"};
// Nothing makes a short code unique within an account, so if several live requests share one, the
// request that expires last is chosen.
constexpr Sql kPendingCode{"pending_code",
                           "SELECT " QV_APPROVAL_COLUMNS " FROM approval_requests "
                           "WHERE account_id = $1 AND short_code_hash = $2 AND status = 'PENDING' "
                           "AND expires_at > $3 ORDER BY expires_at DESC LIMIT 1"};
// The row stays locked until the approval commits: a second approver waits, then no longer
// finds it pending.
constexpr Sql kLockPendingByCode{"lock_pending_by_code",
                                 "SELECT " QV_APPROVAL_COLUMNS " FROM approval_requests "
                                 "WHERE account_id = $1 AND short_code_hash = $2 AND status = 'PENDING' "
                                 "AND expires_at > $3 ORDER BY expires_at DESC LIMIT 1 FOR UPDATE"};
// Fills in the grant and flips the status in the same statement, so no row is ever APPROVED
// without its grant hash and expiry.
constexpr Sql kApprove{"approve",
                       "UPDATE approval_requests SET status = 'APPROVED', grant_id = $1, grant_token_hash = $2, "
                       "grant_sealed = $3, grant_expires_at = $4, duration_sec = $5 "
                       "WHERE id = $6 AND status = 'PENDING'"};
// Checks and use are one UPDATE, which makes the grant single-use: of two concurrent calls, the
// second waits for the row, finds grant_used already TRUE and gets nothing. RETURNING gives the
// row after the change, so the record reads as used.
constexpr Sql kConsumeGrant{"consume_grant",
                            "UPDATE approval_requests SET grant_used = TRUE WHERE grant_token_hash = $1 "
                            "AND viewer_device_id = $2 AND host_device_id = $3 AND status = 'APPROVED' "
                            "AND NOT grant_used AND grant_expires_at > $4 RETURNING " QV_APPROVAL_COLUMNS};
constexpr Sql kPurgeTokens{"purge_tokens", "DELETE FROM access_tokens WHERE expires_at <= $1"};
constexpr Sql kPurgeCodes{"purge_codes", "DELETE FROM pairing_codes WHERE expires_at <= $1"};
// Takes completed sessions too when their time is up, so a sign-in nobody polled for is lost at
// the first purge after its expiry.
constexpr Sql kPurgeWebSessions{"purge_web_sessions", "DELETE FROM web_sessions WHERE expires_at <= $1"};
// Which expiry counts depends on the status. A request that expires at 100 and is approved at 90
// for 600 seconds has a grant until 690, so a purge at 200 keeps it although expires_at has
// passed. A used grant also stays until its grant expiry.
constexpr Sql kPurgeApprovals{"purge_approvals",
                              "DELETE FROM approval_requests WHERE (status = 'PENDING' AND expires_at <= $1) OR "
                              "(status = 'APPROVED' AND grant_expires_at <= $1)"};

#undef QV_ACCOUNT_COLUMNS
#undef QV_DEVICE_COLUMNS
#undef QV_APPROVAL_COLUMNS

// What each new connection prepares. Prepared statements belong to one PostgreSQL session, so a
// statement missing from this list would fail when it is run by name, on any connection.
constexpr Sql kAllStatements[] = {
    kInsertAccount, kAccountByEmail,  kAccountById,     kAllAccounts,       kUpdatePassword,     kDeleteAccount,
    kInsertToken,   kTokenHolder,     kBindToken,       kUpsertDevice,      kDeviceById,         kDevicesOfAccount,
    kDeleteDevice,  kInsertPairingCode, kClaimPairingCode, kInsertWebSession, kOpenWebSession,   kCompleteWebSession,
    kTakeWebSession, kWebSessionExists, kInsertApproval, kApprovalById,     kPendingCode,        kLockPendingByCode,
    kApprove,       kConsumeGrant,    kPurgeTokens,     kPurgeCodes,        kPurgeWebSessions,   kPurgeApprovals,
};

// Twelve random bytes become 24 hex digits after the prefix, for example "acc_" plus 24 digits, 28
// characters in all. No lookup for an existing id is made; the primary key would reject a repeat.
std::string newId(const char* prefix) { return prefix + toHexLower(secureRandomBytes(12)); }

// Reads five consecutive columns in the order of the account column list, starting at first. A
// plain account query uses 0; the token join passes 6, so the id is read from column 6 and
// created_at from column 10.
AccountRecord accountFrom(const PgRows& rows, int row, int first = 0) {
  return AccountRecord{rows.text(row, first), rows.text(row, first + 1), rows.text(row, first + 2),
                       rows.text(row, first + 3), rows.integer(row, first + 4)};
}

// Expects the full device column list from position 0. The short row that kUpsertDevice returns,
// with only id and created_at, does not fit here.
DeviceRecord deviceFrom(const PgRows& rows, int row) {
  DeviceRecord device;
  device.deviceId = rows.text(row, 0);
  device.accountId = rows.text(row, 1);
  device.role = rows.text(row, 2);
  device.platform = rows.text(row, 3);
  device.deviceName = rows.text(row, 4);
  device.publicKey = rows.text(row, 5);
  device.keyFingerprint = rows.text(row, 6);
  device.osVersion = rows.text(row, 7);
  device.appVersion = rows.text(row, 8);
  device.createdAt = rows.integer(row, 9);
  return device;
}

// Expects the full approval column list from position 0. For a row that is still pending, the
// grant id, grant expiry and duration are NULL in the database, so check the status before relying
// on those fields.
ApprovalRecord approvalFrom(const PgRows& rows, int row) {
  ApprovalRecord approval;
  approval.requestId = rows.text(row, 0);
  approval.accountId = rows.text(row, 1);
  approval.viewerDeviceId = rows.text(row, 2);
  approval.hostDeviceId = rows.text(row, 3);
  // The statements here write only PENDING and APPROVED. Any other text would be read as Pending,
  // so a new status needs its own case.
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

// Keeps failure and absence apart: a failed query gives an error, while a query that ran but
// matched nothing gives a successful result holding an empty optional. Rows after the first are
// ignored.
template <typename Record, typename Convert>
Result<std::optional<Record>> firstRow(Result<PgRows> rows, Convert convert) {
  if (!rows) return rows.error();
  if (rows.value().count() == 0) return std::optional<Record>();
  return std::optional<Record>(convert(rows.value(), 0));
}

// An empty result is a success with an empty vector; the records keep the order the query gave
// them.
template <typename Record, typename Convert>
Result<std::vector<Record>> everyRow(Result<PgRows> rows, Convert convert) {
  if (!rows) return rows.error();
  std::vector<Record> records;
  for (int row = 0; row < rows.value().count(); ++row) records.push_back(convert(rows.value(), row));
  return records;
}

// Turns the number of changed rows into an answer. False means the statement ran but its
// conditions matched nothing, which is not an error.
Result<bool> touchedAny(Result<PgRows> rows) {
  if (!rows) return rows.error();
  return rows.value().affected() > 0;
}

// Drops the result and keeps only success or failure. An UPDATE that matched no row therefore
// still counts as done.
Result<Done> done(Result<PgRows> rows) {
  if (!rows) return rows.error();
  return Done{};
}

// BEGIN ... COMMIT on one connection, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(PgConnection& connection) : connection_(connection) {}
  // Covers every early return between BEGIN and COMMIT. PostgreSQL refuses further statements in a
  // failed transaction until it ends, so without this a pooled connection would reach its next
  // borrower unusable. The result is ignored since a destructor has no way to report it.
  ~Transaction() {
    if (began_ && !committed_) (void)connection_.execute("ROLLBACK");
  }
  Result<Done> begin() {
    auto begun = done(connection_.execute("BEGIN"));
    // Set only when BEGIN succeeded, so a failed start is not followed by a ROLLBACK.
    began_ = begun.ok();
    return begun;
  }
  Result<Done> commit() {
    auto committed = done(connection_.execute("COMMIT"));
    // Stays false when COMMIT fails, and the destructor then still sends a ROLLBACK.
    committed_ = committed.ok();
    return committed;
  }

 private:
  PgConnection& connection_;
  bool began_ = false;
  bool committed_ = false;
};

// Brings the schema to the newest version in one transaction: take the lock, read the recorded
// version, run the missing steps, record the new version. If any step fails, PostgreSQL rolls back
// all of them, as its table changes are transactional, and the database stays at its former
// version.
Result<Done> migrate(PgConnection& connection) {
  Transaction transaction(connection);
  if (auto begun = transaction.begin(); !begun) return begun;
  // Must come before the version is read. A second relay waits here until the first one's
  // transaction ends, then reads the version just recorded and finds nothing left to do. The lock
  // is released with the transaction, so no unlock is needed.
  if (auto locked = done(connection.execute(kMigrationLock)); !locked) return locked;
  if (auto table = done(connection.execute("CREATE TABLE IF NOT EXISTS quorvex_schema(version INTEGER NOT NULL)"));
      !table) {
    return table;
  }
  // A new table has no rows, and COALESCE turns the resulting NULL into version 0. Each upgrade
  // adds a row instead of changing one, hence the MAX.
  auto version = connection.execute("SELECT COALESCE(MAX(version), 0) FROM quorvex_schema");
  if (!version) return version.error();
  const std::int64_t current = version.value().integer(0, 0);
  const std::int64_t latest = static_cast<std::int64_t>(std::size(kMigrations));
  // An older program stops here rather than work on tables it does not know.
  if (current > latest) {
    return Error{"QuorvexRelay.Store", 3, "the database was written by a newer QuorvexRelay (schema " +
                                              std::to_string(current) + ")"};
  }
  // Entry N leads from version N to N+1. With one entry, a new database goes from 0 to 1 by
  // running entry 0. After a second entry is added, a database at 1 runs only entry 1 and records
  // 2. An entry that has been applied is not run again, so a schema change belongs in a new entry
  // at the end.
  for (std::int64_t step = current; step < latest; ++step) {
    if (auto applied = done(connection.execute(kMigrations[step])); !applied) return applied;
  }
  if (current < latest) {
    // The version is a number this program owns, not input.
    const std::string record = "INSERT INTO quorvex_schema(version) VALUES(" + std::to_string(latest) + ")";
    if (auto recorded = done(connection.execute(record)); !recorded) return recorded;
  }
  return transaction.commit();
}

// Code 409 lets callers tell a uniqueness conflict from other database errors.
Error duplicate(const std::string& what) { return Error{"QuorvexRelay.Store", 409, what}; }

}  // namespace

// A borrowed connection, handed back to the pool when the call ends; one that lost its
// server is dropped instead, and the next borrow opens a fresh one.
class PostgresRelayStore::Lease {
 public:
  // Takes over a connection that the pool already counts in open_. The store is held as a plain
  // pointer, so it has to outlive the lease.
  Lease(PostgresRelayStore* store, std::unique_ptr<PgConnection> connection)
      : store_(store), connection_(std::move(connection)) {}
  // Moving empties the source's connection_, so only the final owner hands the connection back.
  // This is what allows borrow to return a lease inside a Result.
  Lease(Lease&&) = default;
  ~Lease() {
    if (connection_) store_->giveBack(std::move(connection_));
  }
  PgConnection* operator->() { return connection_.get(); }
  PgConnection& operator*() { return *connection_; }

 private:
  PostgresRelayStore* store_;
  std::unique_ptr<PgConnection> connection_;
};

// Everything that can fail at startup happens here, so the caller gets either a migrated store
// with one ready connection or an error. Further connections are opened by borrow as they are
// needed.
Result<std::unique_ptr<PostgresRelayStore>> PostgresRelayStore::open(const std::string& url, int connections) {
  // The pool holds at least one connection: 0 or a negative number becomes 1. With no capacity,
  // borrow would wait forever once the first connection had been dropped.
  std::unique_ptr<PostgresRelayStore> store(new PostgresRelayStore(url, std::max(1, connections)));
  auto first = PgConnection::connect(url);
  if (!first) return first.error();
  if (auto migrated = migrate(*first.value()); !migrated) return migrated.error();
  // Prepared after the schema exists; later connections prepare as they open.
  for (const Sql& statement : kAllStatements) {
    if (auto prepared = first.value()->prepare(statement.name, statement.text); !prepared) return prepared.error();
  }
  // No lock is taken, because no other thread can know the store yet. The count has to match the
  // one connection placed in idle_.
  store->open_ = 1;
  store->idle_.push_back(std::move(first).value());
  return store;
}

PostgresRelayStore::PostgresRelayStore(std::string url, int connections)
    : url_(std::move(url)), capacity_(connections) {}

PostgresRelayStore::~PostgresRelayStore() = default;

// Opens a connection and prepares the whole list before anyone can use it. If one statement fails,
// the connection is closed with its owner and the error returned, so none enters the pool half
// prepared.
Result<std::unique_ptr<PgConnection>> PostgresRelayStore::connectPrepared() {
  auto connection = PgConnection::connect(url_);
  if (!connection) return connection.error();
  for (const Sql& statement : kAllStatements) {
    if (auto prepared = connection.value()->prepare(statement.name, statement.text); !prepared) return prepared.error();
  }
  return connection;
}

// Reuses an idle connection, or opens a new one while there is room, or else waits with no time
// limit. A store method must not call another one while it holds a lease: with a capacity of 1 it
// would wait for itself.
Result<PostgresRelayStore::Lease> PostgresRelayStore::borrow() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || open_ < capacity_; });
    // Takes the connection returned most recently. It still counts in open_, which covers idle and
    // lent connections alike.
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(connection));
    }
    // Reserves the place before the lock is released. Connecting is slow and happens without the
    // mutex, and without this reservation two threads could both see the last free place and
    // exceed the capacity.
    ++open_;
  }
  auto connection = connectPrepared();
  if (!connection) {
    std::lock_guard lock(mutex_);
    // Gives the reserved place back and wakes one waiter, who may now try to connect. Without
    // this, each failed attempt would shrink the pool for good.
    --open_;
    returned_.notify_one();
    return connection.error();
  }
  return Lease(this, std::move(connection).value());
}

void PostgresRelayStore::giveBack(std::unique_ptr<PgConnection> connection) {
  std::lock_guard lock(mutex_);
  if (connection->healthy()) {
    idle_.push_back(std::move(connection));
  } else {
    // The dead connection is closed when the parameter goes out of scope; lowering the count lets
    // a waiter open a replacement.
    --open_;
  }
  // Needed in both branches, since the waiter's condition is met by an idle connection as well as
  // by a free place.
  returned_.notify_one();
}

Result<AccountRecord> PostgresRelayStore::createAccount(const std::string& email, const std::string& displayName,
                                                        const std::string& passwordHash, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  AccountRecord account{newId("acc_"), email, displayName, passwordHash, now};
  auto inserted = connection.value()->run(kInsertAccount.name, {pgText(account.accountId), pgText(email),
                                                                pgText(displayName), pgText(passwordHash),
                                                                pgInteger(now)});
  if (!inserted) {
    // The SQLSTATE belongs to this connection's last failure, so it is read while the lease is
    // held and before another statement runs.
    if (connection.value()->lastSqlState() == kPgUniqueViolation) return duplicate("an account with this e-mail exists");
    return inserted.error();
  }
  return account;
}

Result<std::optional<AccountRecord>> PostgresRelayStore::findAccountByEmail(const std::string& email) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<AccountRecord>(connection.value()->run(kAccountByEmail.name, {pgText(email)}),
                                 [](const PgRows& rows, int row) { return accountFrom(rows, row); });
}

Result<std::optional<AccountRecord>> PostgresRelayStore::findAccount(const std::string& accountId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<AccountRecord>(connection.value()->run(kAccountById.name, {pgText(accountId)}),
                                 [](const PgRows& rows, int row) { return accountFrom(rows, row); });
}

Result<std::vector<AccountRecord>> PostgresRelayStore::listAccounts() {
  auto connection = borrow();
  if (!connection) return connection.error();
  return everyRow<AccountRecord>(connection.value()->run(kAllAccounts.name, {}),
                                 [](const PgRows& rows, int row) { return accountFrom(rows, row); });
}

// Also succeeds when no account has this id, because the number of changed rows is not checked.
Result<Done> PostgresRelayStore::updatePasswordHash(const std::string& accountId, const std::string& passwordHash) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(connection.value()->run(kUpdatePassword.name, {pgText(passwordHash), pgText(accountId)}));
}

// True if the account existed; everything that refers to it disappears in the same statement.
Result<bool> PostgresRelayStore::deleteAccount(const std::string& accountId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(connection.value()->run(kDeleteAccount.name, {pgText(accountId)}));
}

Result<Done> PostgresRelayStore::storeAccessToken(const AccessTokenRecord& token) {
  auto connection = borrow();
  if (!connection) return connection.error();
  // An unbound token has to be stored with NULL as its device, since that is the value kBindToken
  // looks for.
  return done(connection.value()->run(
      kInsertToken.name, {pgText(token.tokenHash), pgText(token.accountId), pgText(tokenScopeText(token.scope)),
                          pgNullableText(token.deviceId), pgInteger(token.createdAt), pgInteger(token.expiresAt)}));
}

// An empty optional covers an unknown token, an expired one and one with an unrecognised scope,
// without telling the caller which. The account comes from the same query, so no second lookup is
// needed.
Result<std::optional<TokenHolder>> PostgresRelayStore::findAccessToken(const std::string& tokenHash,
                                                                       std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto rows = connection.value()->run(kTokenHolder.name, {pgText(tokenHash), pgInteger(now)});
  if (!rows) return rows.error();
  if (rows.value().count() == 0) return std::optional<TokenHolder>();
  const PgRows& row = rows.value();
  auto scope = tokenScopeFromText(row.text(0, 2));
  if (!scope) return std::optional<TokenHolder>();  // a scope this version does not know grants nothing
  TokenHolder holder;
  holder.token = AccessTokenRecord{row.text(0, 0), row.text(0, 1), *scope, row.text(0, 3), row.integer(0, 4),
                                   row.integer(0, 5)};
  // The account's columns follow the six token columns in the joined row.
  holder.account = accountFrom(row, 0, 6);
  return std::optional<TokenHolder>(std::move(holder));
}

// False means the token is unknown or already bound. Expiry is not tested here; findAccessToken
// does that when the token is used.
Result<bool> PostgresRelayStore::bindAccessToken(const std::string& tokenHash, TokenScope scope,
                                                 const std::string& deviceId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(
      connection.value()->run(kBindToken.name, {pgText(tokenScopeText(scope)), pgText(deviceId), pgText(tokenHash)}));
}

// Registering the same account, role and fingerprint again updates the device and keeps its
// identity. The new id is used only if the row is inserted; on a conflict the stored id and
// creation time stay and come back through RETURNING. A deviceId set by the caller is ignored.
Result<DeviceRecord> PostgresRelayStore::registerDevice(const DeviceRecord& device) {
  auto connection = borrow();
  if (!connection) return connection.error();
  DeviceRecord stored = device;
  auto rows = connection.value()->run(
      kUpsertDevice.name,
      {pgText(newId("dev_")), pgText(device.accountId), pgText(device.role), pgText(device.platform),
       pgText(device.deviceName), pgText(device.publicKey), pgText(device.keyFingerprint), pgText(device.osVersion),
       pgText(device.appVersion), pgInteger(device.createdAt)});
  if (!rows) return rows.error();
  if (rows.value().count() != 1) return Error{"QuorvexRelay.Store", 1, "device registration returned no row"};
  // These two may differ from what was sent. A device first registered at 100 and again at 500 is
  // returned with its first id and createdAt 100.
  stored.deviceId = rows.value().text(0, 0);
  stored.createdAt = rows.value().integer(0, 1);
  return stored;
}

Result<std::optional<DeviceRecord>> PostgresRelayStore::findDevice(const std::string& deviceId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<DeviceRecord>(connection.value()->run(kDeviceById.name, {pgText(deviceId)}), deviceFrom);
}

Result<std::vector<DeviceRecord>> PostgresRelayStore::listDevices(const std::string& accountId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return everyRow<DeviceRecord>(connection.value()->run(kDevicesOfAccount.name, {pgText(accountId)}), deviceFrom);
}

// False covers both an unknown device and one that belongs to another account.
Result<bool> PostgresRelayStore::deleteDevice(const std::string& accountId, const std::string& deviceId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(connection.value()->run(kDeleteDevice.name, {pgText(deviceId), pgText(accountId)}));
}

Result<Done> PostgresRelayStore::storePairingCode(const std::string& codeHash, const std::string& accountId,
                                                  std::int64_t expiresAt) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(
      connection.value()->run(kInsertPairingCode.name, {pgText(codeHash), pgText(accountId), pgInteger(expiresAt)}));
}

Result<std::optional<std::string>> PostgresRelayStore::claimPairingCode(const std::string& codeHash,
                                                                        std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto rows = connection.value()->run(kClaimPairingCode.name, {pgText(codeHash)});
  if (!rows) return rows.error();
  // The row is already deleted at this point. A code with expiry 1000 claimed at 1000 gives an
  // empty optional and cannot be tried again.
  if (rows.value().count() == 0 || rows.value().integer(0, 1) <= now) return std::optional<std::string>();
  return std::optional<std::string>(rows.value().text(0, 0));
}

// The poll challenge is the primary key, so a repeat is reported as a 409 conflict and the
// existing session is left as it was.
Result<Done> PostgresRelayStore::createWebSession(const WebSessionRecord& session) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto inserted = connection.value()->run(
      kInsertWebSession.name, {pgText(session.pollChallenge), pgText(session.provider),
                               pgText(session.requesterAddress), pgInteger(session.createdAt),
                               pgInteger(session.expiresAt)});
  if (!inserted) {
    if (connection.value()->lastSqlState() == kPgUniqueViolation) return duplicate("this challenge is already in use");
    return inserted.error();
  }
  return Done{};
}

Result<std::optional<WebSessionRecord>> PostgresRelayStore::findOpenWebSession(const std::string& pollChallenge,
                                                                               std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<WebSessionRecord>(
      connection.value()->run(kOpenWebSession.name, {pgText(pollChallenge), pgInteger(now)}),
      [](const PgRows& rows, int row) {
        return WebSessionRecord{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2), rows.integer(row, 3),
                                rows.integer(row, 4)};
      });
}

// False when the session is unknown, expired or already completed. The row stays in the table
// until a poll takes it or the purge removes it.
Result<bool> PostgresRelayStore::completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                                    std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return touchedAny(
      connection.value()->run(kCompleteWebSession.name, {pgText(accountId), pgText(pollChallenge), pgInteger(now)}));
}

Result<WebSessionTake> PostgresRelayStore::takeWebSession(const std::string& pollChallenge, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  auto taken = connection.value()->run(kTakeWebSession.name, {pgText(pollChallenge), pgInteger(now)});
  if (!taken) return taken.error();
  if (taken.value().count() > 0) {
    // A deleted row without an account can only have matched on its expiry. A row with an account
    // counts as completed even if it has also expired by now.
    if (taken.value().isNull(0, 0)) return WebSessionTake{WebSessionState::Expired, {}};
    return WebSessionTake{WebSessionState::Completed, taken.value().text(0, 0)};
  }
  // Nothing was deleted, so the session is either still open or not there. If it is completed
  // between the two statements, this answers Pending and the next poll collects it. An unknown
  // challenge and one another poll has taken both read as Expired.
  auto waiting = connection.value()->run(kWebSessionExists.name, {pgText(pollChallenge)});
  if (!waiting) return waiting.error();
  return WebSessionTake{waiting.value().count() > 0 ? WebSessionState::Pending : WebSessionState::Expired, {}};
}

// The row always starts as PENDING; the status and grant fields of the record passed in are not
// stored.
Result<Done> PostgresRelayStore::createApprovalRequest(const ApprovalRecord& request,
                                                       const std::string& shortCodeHash) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return done(connection.value()->run(
      kInsertApproval.name, {pgText(request.requestId), pgText(request.accountId), pgText(request.viewerDeviceId),
                             pgText(request.hostDeviceId), pgText(request.requestedByTokenHash),
                             pgText(shortCodeHash), pgInteger(request.expiresAt)}));
}

Result<std::optional<ApprovalRecord>> PostgresRelayStore::findApprovalRequest(const std::string& requestId) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<ApprovalRecord>(connection.value()->run(kApprovalById.name, {pgText(requestId)}), approvalFrom);
}

// Reads without locking, so the request may be approved or expire right afterwards. The approval
// itself goes through approveByShortCode, which searches again under a lock.
Result<std::optional<ApprovalRecord>> PostgresRelayStore::findPendingByShortCode(const std::string& accountId,
                                                                                 const std::string& shortCodeHash,
                                                                                 std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<ApprovalRecord>(
      connection.value()->run(kPendingCode.name, {pgText(accountId), pgText(shortCodeHash), pgInteger(now)}),
      approvalFrom);
}

// Finds the request, checks who is asking and writes the grant in one transaction, holding the row
// lock throughout. Any return before the commit rolls back. The locals' order matters too: the
// transaction is destroyed before the lease, so the ROLLBACK is sent before the connection goes
// back to the pool.
Result<ApprovalOutcome> PostgresRelayStore::approveByShortCode(const std::string& accountId,
                                                               const std::string& shortCodeHash,
                                                               const Approver& approver,
                                                               const ApprovalDecision& decision, std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  PgConnection& db = *connection.value();
  Transaction transaction(db);
  if (auto begun = transaction.begin(); !begun) return begun.error();
  auto pending = firstRow<ApprovalRecord>(
      db.run(kLockPendingByCode.name, {pgText(accountId), pgText(shortCodeHash), pgInteger(now)}), approvalFrom);
  if (!pending) return pending.error();
  if (!pending.value()) return ApprovalOutcome{};
  ApprovalRecord approved = *pending.value();
  // Checked under the lock and before any change, so the request stays pending and another
  // approver can still accept it.
  if (isOwnRequest(approved, approver)) return ApprovalOutcome{ApprovalOutcome::Kind::OwnRequest, std::nullopt};
  approved.status = ApprovalStatus::Approved;
  approved.grantId = decision.grantId;
  approved.sealedGrantToken = decision.sealedGrantToken;
  approved.durationSec = decision.durationSec;
  // The grant's life starts at approval, not at the request: approved at 1000 for 600 seconds, it
  // ends at 1600, whatever expiresAt says.
  approved.grantExpiresAt = now + decision.durationSec;
  auto changed = touchedAny(db.run(kApprove.name, {pgText(decision.grantId), pgText(decision.grantTokenHash),
                                                   pgText(decision.sealedGrantToken), pgInteger(approved.grantExpiresAt),
                                                   pgInteger(decision.durationSec), pgText(approved.requestId)}));
  if (!changed) return changed.error();
  if (!changed.value()) return ApprovalOutcome{};
  // The approved record is returned only after the commit succeeds; until then other connections
  // still see the request as pending.
  if (auto committed = transaction.commit(); !committed) return committed.error();
  return ApprovalOutcome{ApprovalOutcome::Kind::Approved, std::move(approved)};
}

// An empty optional stands for an unknown grant, the wrong pair of devices, an expired grant or
// one already used, with no distinction. A record means this call used it up.
Result<std::optional<ApprovalRecord>> PostgresRelayStore::consumeGrant(const std::string& grantTokenHash,
                                                                       const std::string& viewerDeviceId,
                                                                       const std::string& hostDeviceId,
                                                                       std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  return firstRow<ApprovalRecord>(
      connection.value()->run(kConsumeGrant.name, {pgText(grantTokenHash), pgText(viewerDeviceId),
                                                   pgText(hostDeviceId), pgInteger(now)}),
      approvalFrom);
}

Result<Done> PostgresRelayStore::purgeExpired(std::int64_t now) {
  auto connection = borrow();
  if (!connection) return connection.error();
  // Each delete commits by itself. If one fails, the later ones are skipped but earlier deletions
  // stand, and a later call can simply start over.
  for (const Sql& purge : {kPurgeTokens, kPurgeCodes, kPurgeWebSessions, kPurgeApprovals}) {
    if (auto purged = done(connection.value()->run(purge.name, {pgInteger(now)})); !purged) return purged;
  }
  return Done{};
}

}  // namespace quorvex::relay
