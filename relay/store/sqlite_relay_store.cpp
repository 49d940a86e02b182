#include "relay/store/sqlite_relay_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "common/protocol/bytes.hpp"
#include "common/protocol/secure_random.hpp"

namespace quorvex::relay {
namespace {

// Schema versions in order; a database at version N gets every later step, each step in the
// transaction that records its version. Step 1 is the first release's schema.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS access_tokens(
  token_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  platform TEXT NOT NULL,
  device_name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  key_fingerprint TEXT NOT NULL,
  os_version TEXT NOT NULL,
  app_version TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE(account_id, role, key_fingerprint));
CREATE TABLE IF NOT EXISTS pairing_codes(
  code_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS web_sessions(
  poll_challenge TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  account_id TEXT REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS approval_requests(
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  viewer_device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  host_device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  short_code_hash TEXT NOT NULL,
  status TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  grant_id TEXT,
  grant_token_hash TEXT UNIQUE,
  grant_expires_at INTEGER,
  duration_sec INTEGER,
  grant_used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS approval_by_code ON approval_requests(account_id, short_code_hash);
)sql",
    // Tokens bound to devices, the requester of an approval, sealed grants, and who started a
    // browser sign-in. Tokens from before are account tokens.
    R"sql(
ALTER TABLE access_tokens ADD COLUMN scope TEXT NOT NULL DEFAULT 'account';
ALTER TABLE access_tokens ADD COLUMN device_id TEXT REFERENCES devices(id) ON DELETE CASCADE;
CREATE INDEX access_tokens_by_device ON access_tokens(device_id);
ALTER TABLE approval_requests ADD COLUMN requested_by_token_hash TEXT NOT NULL DEFAULT '';
ALTER TABLE approval_requests ADD COLUMN grant_sealed TEXT NOT NULL DEFAULT '';
ALTER TABLE web_sessions ADD COLUMN requester_address TEXT NOT NULL DEFAULT '';
ALTER TABLE web_sessions ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0;
)sql",
};

// Reads the connection's last error, so it must run before any other call on the same connection,
// a rollback included. In a return statement it does: the Error is built before the locals are
// destroyed.
Error storeError(sqlite3* db, const char* what) {
  return Error{"QuorvexRelay.Store", sqlite3_errcode(db), std::string(what) + ": " + sqlite3_errmsg(db)};
}

// Reads errno at the time of the call, so the value left by the failed system call must still be
// in place.
Error fileError(const std::filesystem::path& path, const char* what) {
  return Error{"QuorvexRelay.Store", 1, std::string(what) + " " + path.string() + ": " + std::generic_category().message(errno)};
}

// 12 random bytes give 24 hex digits, so an account id is "acc_" plus 24 characters, 28 in all.
std::string newId(const char* prefix) { return prefix + toHexLower(secureRandomBytes(12)); }

// A NULL in the database for an empty text (an unbound token's device).
struct NullableText {
  // Only a reference: the text must outlive the bind call, so build this in the argument list and
  // do not store it.
  const std::string& value;
};

// One prepared statement; every value goes in through a bind, never through the SQL text.
class Statement {
 public:
  // A failed prepare is not reported here; it leaves stmt_ null, which makes ok() false and every
  // bind a harmless miss.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no special case.
  ~Statement() { sqlite3_finalize(stmt_); }
  // Not copyable, since two owners would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Covers the prepare and all binds together, so callers check once, after binding and before
  // stepping.
  bool ok() const { return stmt_ != nullptr && bindOk_; }

  // Binds the values to placeholders 1, 2, 3 and so on, in argument order. A value too many makes
  // ok() false, but a value too few goes unnoticed: SQLite treats an unbound placeholder as NULL.
  template <typename... Values>
  Statement& bind(const Values&... values) {
    int index = 1;
    (bindOne(index++, values), ...);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }

  // Copies the text, because SQLite's pointer dies with the next step or the finalize. A NULL
  // column reads as an empty string, which is how an unbound token's device or an unfinished
  // sign-in's account comes back.
  std::string text(int column) const {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; the `const char*` overload
  // depends on it, as its temporary string is gone right afterwards.
  void bindOne(int index, const std::string& value) {
    bindOk_ &= stmt_ != nullptr &&
               sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK;
  }
  void bindOne(int index, const char* value) { bindOne(index, std::string(value)); }
  void bindOne(int index, std::int64_t value) {
    bindOk_ &= stmt_ != nullptr && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
  }
  // The NULL matters: `device_id IS NULL` is how an unbound token is recognized, and an empty text
  // would fail the foreign key to devices.
  void bindOne(int index, NullableText value) {
    if (!value.value.empty()) return bindOne(index, value.value);
    bindOk_ &= stmt_ != nullptr && sqlite3_bind_null(stmt_, index) == SQLITE_OK;
  }

  sqlite3_stmt* stmt_ = nullptr;
  // Starts true and is only ever and-ed, so one failed bind cannot be hidden by a later good one.
  bool bindOk_ = true;
};

// Runs a statement that returns no rows; answers the number of changed rows.
Result<int> execute(sqlite3* db, Statement& statement, const char* what) {
  // Anything but SQLITE_DONE is a failure, a returned row included, so a statement with RETURNING
  // cannot go through here.
  if (!statement.ok() || statement.step() != SQLITE_DONE) return storeError(db, what);
  // Counts only the rows the statement itself changed, not those removed by a cascade: deleting an
  // account with five devices answers 1.
  return sqlite3_changes(db);
}

// Prepares, binds and runs in one go. A failed prepare or bind is caught by the ok() check of the
// overload above.
template <typename... Values>
Result<int> execute(sqlite3* db, const char* sql, const char* what, const Values&... values) {
  Statement statement(db, sql);
  statement.bind(values...);
  return execute(db, statement, what);
}

// `first` is the column where the account starts, for joins that put other columns before it. With
// 6, the id comes from column 6 and created_at from column 10.
AccountRecord accountFrom(const Statement& row, int first = 0) {
  return AccountRecord{row.text(first), row.text(first + 1), row.text(first + 2), row.text(first + 3),
                       row.integer(first + 4)};
}

// The column order is what accountFrom reads by position, so change both together. The trailing
// space lets callers append a WHERE or ORDER BY.
constexpr const char* kAccountColumns = "SELECT id, email, display_name, password_hash, created_at FROM accounts ";

// Reads by position, in the order of kDeviceColumns below; a column added in the middle there
// shifts every index after it.
DeviceRecord deviceFrom(const Statement& row) {
  DeviceRecord device;
  device.deviceId = row.text(0);
  device.accountId = row.text(1);
  device.role = row.text(2);
  device.platform = row.text(3);
  device.deviceName = row.text(4);
  device.publicKey = row.text(5);
  device.keyFingerprint = row.text(6);
  device.osVersion = row.text(7);
  device.appVersion = row.text(8);
  device.createdAt = row.integer(9);
  return device;
}

constexpr const char* kDeviceColumns =
    "SELECT id, account_id, role, platform, device_name, public_key, key_fingerprint, os_version, app_version, "
    "created_at FROM devices ";

// Positions follow kApprovalColumns. Before approval the grant columns are NULL and come back as
// empty texts and zeros.
ApprovalRecord approvalFrom(const Statement& row) {
  ApprovalRecord approval;
  approval.requestId = row.text(0);
  approval.accountId = row.text(1);
  approval.viewerDeviceId = row.text(2);
  approval.hostDeviceId = row.text(3);
  // Any status text other than APPROVED reads as Pending.
  approval.status = row.text(4) == "APPROVED" ? ApprovalStatus::Approved : ApprovalStatus::Pending;
  approval.expiresAt = row.integer(5);
  approval.grantId = row.text(6);
  approval.grantExpiresAt = row.integer(7);
  approval.durationSec = row.integer(8);
  approval.grantUsed = row.integer(9) != 0;
  approval.requestedByTokenHash = row.text(10);
  approval.sealedGrantToken = row.text(11);
  return approval;
}

// Leaves out the hashes of the short code and the grant token: they serve only as search keys and
// are not part of the record.
constexpr const char* kApprovalColumns =
    "SELECT id, account_id, viewer_device_id, host_device_id, status, expires_at, grant_id, grant_expires_at, "
    "duration_sec, grant_used, requested_by_token_hash, grant_sealed FROM approval_requests ";

// Expects poll_challenge, provider, requester_address, created_at, expires_at, in that order.
WebSessionRecord webSessionFrom(const Statement& row) {
  return WebSessionRecord{row.text(0), row.text(1), row.text(2), row.integer(3), row.integer(4)};
}

// Steps once and converts the first row; further rows are ignored, so a query that can match
// several needs its own ORDER BY. No row is an empty optional, not an error. `convert` must copy
// what it needs, as the statement ends with this call.
template <typename Record, typename Convert, typename... Values>
Result<std::optional<Record>> queryOne(sqlite3* db, const std::string& sql, Convert convert, const Values&... values) {
  Statement statement(db, sql.c_str());
  statement.bind(values...);
  if (!statement.ok()) return storeError(db, "prepare");
  const int rc = statement.step();
  if (rc == SQLITE_ROW) return std::optional<Record>(convert(statement));
  if (rc == SQLITE_DONE) return std::optional<Record>();
  return storeError(db, "query");
}

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at once, so what the transaction reads cannot be changed by
  // another process before it writes. A plain BEGIN would take that lock only at the first write,
  // which can then fail because another writer got in between. Callers must check began().
  explicit Transaction(sqlite3* db) : db_(db) {
    began_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Every early return between begin and commit lands here, so error paths need no cleanup of
  // their own. The store's methods take the mutex before creating the transaction, hence the
  // rollback still runs under the lock.
  ~Transaction() {
    if (began_ && !committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool began() const { return began_; }
  bool commit() {
    // A failed COMMIT leaves committed_ false, so the destructor still rolls back and the
    // connection is free for the next BEGIN.
    committed_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return committed_;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
  bool committed_ = false;
};

// Creates the missing folders of `folder` as 0700, so nothing of the relay is ever readable
// by others, not even for the moment between creation and a chmod.
Result<Done> createPrivateFolders(const std::filesystem::path& folder) {
  // Ends the recursion for relative paths: "data/relay.db" asks for "data", whose parent is empty.
  if (folder.empty()) return Done{};
  std::error_code ec;
  // Folders that already exist keep their mode. An error here counts as "not a directory", and the
  // mkdir below then reports the real reason.
  if (std::filesystem::is_directory(folder, ec)) return Done{};
  // Parents come first, since mkdir creates one level only: for "a/b" it makes "a", then "a/b".
  if (auto parent = createPrivateFolders(folder.parent_path()); !parent) return parent;
  // EEXIST is accepted because another process may have made the folder since the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fileError(folder, "cannot create");
  return Done{};
}

// The database file is created 0600 before SQLite opens it; SQLite gives its -wal and -shm
// files the mode of the database file. Files left looser by older versions are tightened.
Result<Done> preparePrivateDatabaseFile(const std::filesystem::path& path) {
  if (auto folders = createPrivateFolders(path.parent_path()); !folders) return folders;
  // O_NOFOLLOW refuses a symbolic link in place of the file, so the mode change below cannot land
  // on some other file. A new file is left empty, which SQLite takes as a new database.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fileError(path, "cannot open");
  // The mode given to open counts only when the file is created, so an existing file needs this.
  // The result is kept so that the descriptor is closed either way. That close must come before
  // SQLite opens the file: closing any descriptor of a file drops the process's POSIX locks on it.
  const bool tightened = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!tightened) return fileError(path, "cannot restrict");
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path.string() + suffix;
    // These files exist only while the database is in use or after an unclean stop, so a missing
    // one is fine.
    if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT) return fileError(companion, "cannot restrict");
  }
  return Done{};
}

// Brings the schema to the latest version in one transaction: either all outstanding steps and the
// new version number are stored, or nothing is.
Result<Done> migrate(sqlite3* db) {
  Transaction transaction(db);
  if (!transaction.began()) return storeError(db, "begin migration");
  // Read inside the transaction, so of two processes starting together the second waits, then sees
  // the version the first one wrote. A new database reports 0.
  auto version = queryOne<std::int64_t>(db, "PRAGMA user_version", [](const Statement& row) { return row.integer(0); });
  if (!version) return version.error();
  const std::int64_t current = version.value().value_or(0);
  const std::int64_t latest = static_cast<std::int64_t>(std::size(kMigrations));
  // Refuses a schema from a newer program instead of working on tables this code does not know.
  if (current > latest) {
    return Error{"QuorvexRelay.Store", 3, "the database was written by a newer QuorvexRelay (schema " +
                                              std::to_string(current) + ")"};
  }
  // The version is also the index of the next step to run. With two steps, version 0 runs steps 0
  // and 1, version 1 runs only step 1, and version 2 runs none. New steps therefore go at the end,
  // and existing ones must keep their place.
  for (std::int64_t step = current; step < latest; ++step) {
    if (sqlite3_exec(db, kMigrations[step], nullptr, nullptr, nullptr) != SQLITE_OK) {
      return storeError(db, "schema migration");
    }
  }
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(latest);
  if (sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return storeError(db, "schema version");
  if (!transaction.commit()) return storeError(db, "commit migration");
  return Done{};
}

// Columns 0 to 5 are the token and 6 to 10 its account, as tokenHolderFrom expects. A token with
// expires_at 1000 is found at 999 but no longer at 1000.
constexpr const char* kTokenHolderQuery =
    "SELECT t.token_hash, t.account_id, t.scope, t.device_id, t.created_at, t.expires_at, "
    "a.id, a.email, a.display_name, a.password_hash, a.created_at "
    "FROM access_tokens t JOIN accounts a ON a.id = t.account_id "
    "WHERE t.token_hash = ? AND t.expires_at > ?";

// An empty result here still means that a row was found; findAccessToken folds both cases into
// "not found".
std::optional<TokenHolder> tokenHolderFrom(const Statement& row) {
  auto scope = tokenScopeFromText(row.text(2));
  if (!scope) return std::nullopt;  // a scope this version does not know grants nothing
  TokenHolder holder;
  holder.token = AccessTokenRecord{row.text(0), row.text(1), *scope, row.text(3), row.integer(4), row.integer(5)};
  holder.account = accountFrom(row, 6);
  return holder;
}

}  // namespace

Result<std::unique_ptr<SqliteRelayStore>> SqliteRelayStore::open(const std::filesystem::path& path) {
  if (auto prepared = preparePrivateDatabaseFile(path); !prepared) return prepared.error();
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: the file already exists with its private mode, and SQLite must not
  // create one with a mode of its own.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite may hand back a connection even when opening fails. It holds the message, so the
    // error is built first and the connection closed after.
    Error error{"QuorvexRelay.Store", 2, "cannot open " + path.string() + ": " + sqlite3_errmsg(db)};
    sqlite3_close(db);
    return error;
  }
  // From here the store owns the connection, and each error return below closes it through the
  // destructor.
  std::unique_ptr<SqliteRelayStore> store(new SqliteRelayStore(db));
  sqlite3_busy_timeout(db, 5000);
  // foreign_keys is off by default, holds per connection and cannot be switched inside a
  // transaction, so it is set here, before migrate. Without it the ON DELETE CASCADE rules that
  // deletes rely on would do nothing. With WAL, synchronous=NORMAL keeps the database consistent
  // after a power loss, though the last commits may be lost.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) return storeError(db, pragma);
  }
  if (auto migrated = migrate(db); !migrated) return migrated.error();
  return store;
}

SqliteRelayStore::SqliteRelayStore(sqlite3* db) : db_(db) {}

// sqlite3_close refuses while statements are open; none are, because each Statement lives inside a
// single call.
SqliteRelayStore::~SqliteRelayStore() { sqlite3_close(db_); }

Result<AccountRecord> SqliteRelayStore::createAccount(const std::string& email, const std::string& displayName,
                                                      const std::string& passwordHash, std::int64_t now) {
  // The lock also covers the error text and the change count, which belong to the connection and
  // would otherwise be overwritten by another thread's call.
  std::lock_guard lock(mutex_);
  AccountRecord account{newId("acc_"), email, displayName, passwordHash, now};
  // Stepped by hand instead of through execute, so that a constraint failure can be told from a
  // storage fault. The UNIQUE column decides, with no lookup beforehand that a second caller could
  // slip past. It compares exactly, so addresses differing only in case are two accounts.
  Statement insert(db_,
                   "INSERT INTO accounts(id, email, display_name, password_hash, created_at) VALUES(?,?,?,?,?)");
  insert.bind(account.accountId, account.email, account.displayName, account.passwordHash, now);
  if (!insert.ok()) return storeError(db_, "prepare");
  const int rc = insert.step();
  if (rc == SQLITE_CONSTRAINT) return Error{"QuorvexRelay.Store", 409, "an account with this e-mail exists"};
  if (rc != SQLITE_DONE) return storeError(db_, "create account");
  return account;
}

Result<std::optional<AccountRecord>> SqliteRelayStore::findAccountByEmail(const std::string& email) {
  std::lock_guard lock(mutex_);
  return queryOne<AccountRecord>(db_, std::string(kAccountColumns) + "WHERE email = ?",
                                 [](const Statement& row) { return accountFrom(row); }, email);
}

Result<std::optional<AccountRecord>> SqliteRelayStore::findAccount(const std::string& accountId) {
  std::lock_guard lock(mutex_);
  return queryOne<AccountRecord>(db_, std::string(kAccountColumns) + "WHERE id = ?",
                                 [](const Statement& row) { return accountFrom(row); }, accountId);
}

// Oldest first; the e-mail settles the order of accounts created at the same time.
Result<std::vector<AccountRecord>> SqliteRelayStore::listAccounts() {
  std::lock_guard lock(mutex_);
  Statement statement(db_, (std::string(kAccountColumns) + "ORDER BY created_at, email").c_str());
  if (!statement.ok()) return storeError(db_, "prepare");
  std::vector<AccountRecord> accounts;
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) accounts.push_back(accountFrom(statement));
  // The loop also ends on an error, so without this check a partial list would pass for a complete
  // one.
  if (rc != SQLITE_DONE) return storeError(db_, "list accounts");
  return accounts;
}

// An unknown account id changes no row and still answers Done.
Result<Done> SqliteRelayStore::updatePasswordHash(const std::string& accountId, const std::string& passwordHash) {
  std::lock_guard lock(mutex_);
  auto changed = execute(db_, "UPDATE accounts SET password_hash = ? WHERE id = ?", "update password", passwordHash,
                         accountId);
  if (!changed) return changed.error();
  return Done{};
}

Result<bool> SqliteRelayStore::deleteAccount(const std::string& accountId) {
  std::lock_guard lock(mutex_);
  // The foreign keys cascade to devices, tokens, pairing codes, web sessions and approval
  // requests, so this one statement is enough.
  auto changed = execute(db_, "DELETE FROM accounts WHERE id = ?", "delete account", accountId);
  if (!changed) return changed.error();
  return changed.value() > 0;
}

Result<Done> SqliteRelayStore::storeAccessToken(const AccessTokenRecord& token) {
  std::lock_guard lock(mutex_);
  // A hash that is already stored or an account that does not exist breaks a constraint and comes
  // back as a storage error.
  auto changed = execute(db_,
                         "INSERT INTO access_tokens(token_hash, account_id, scope, device_id, created_at, expires_at) "
                         "VALUES(?,?,?,?,?,?)",
                         "store token", token.tokenHash, token.accountId, tokenScopeText(token.scope),
                         NullableText{token.deviceId}, token.createdAt, token.expiresAt);
  if (!changed) return changed.error();
  return Done{};
}

Result<std::optional<TokenHolder>> SqliteRelayStore::findAccessToken(const std::string& tokenHash, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // The optional is nested: the outer one is empty when no row matched, the inner one when the
  // scope text is unknown. Callers see an empty result for both.
  auto found = queryOne<std::optional<TokenHolder>>(db_, kTokenHolderQuery, tokenHolderFrom, tokenHash, now);
  if (!found) return found.error();
  if (!found.value()) return std::optional<TokenHolder>();
  return *found.value();
}

Result<bool> SqliteRelayStore::bindAccessToken(const std::string& tokenHash, TokenScope scope,
                                               const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  // The `device_id IS NULL` condition makes this single use: of two callers only the first changes
  // a row. False also covers an unknown token. The device must already be stored, or the foreign
  // key rejects the update.
  auto changed = execute(db_, "UPDATE access_tokens SET scope = ?, device_id = ? WHERE token_hash = ? AND device_id IS NULL",
                         "bind token", tokenScopeText(scope), deviceId, tokenHash);
  if (!changed) return changed.error();
  return changed.value() > 0;
}

Result<DeviceRecord> SqliteRelayStore::registerDevice(const DeviceRecord& device) {
  std::lock_guard lock(mutex_);
  // Lookup and write share one transaction, so two processes registering the same key cannot both
  // miss it and both insert.
  Transaction transaction(db_);
  if (!transaction.began()) return storeError(db_, "begin");
  auto existing = queryOne<DeviceRecord>(
      db_, std::string(kDeviceColumns) + "WHERE account_id = ? AND role = ? AND key_fingerprint = ?", deviceFrom,
      device.accountId, device.role, device.keyFingerprint);
  if (!existing) return existing.error();
  // Starts from the caller's record; the device id in it is ignored and replaced in either branch.
  DeviceRecord stored = device;
  if (existing.value()) {
    // Keeps the identity and creation time of the first registration, while platform, name, public
    // key and versions take the new values. Account, role and fingerprint are equal already, being
    // the search key.
    stored.deviceId = existing.value()->deviceId;
    stored.createdAt = existing.value()->createdAt;
    auto changed = execute(db_,
                           "UPDATE devices SET platform = ?, device_name = ?, public_key = ?, os_version = ?, "
                           "app_version = ? WHERE id = ?",
                           "update device", stored.platform, stored.deviceName, stored.publicKey, stored.osVersion,
                           stored.appVersion, stored.deviceId);
    if (!changed) return changed.error();
  } else {
    // A first registration gets a fresh id and takes createdAt from the caller.
    stored.deviceId = newId("dev_");
    auto changed = execute(db_,
                           "INSERT INTO devices(id, account_id, role, platform, device_name, public_key, "
                           "key_fingerprint, os_version, app_version, created_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
                           "insert device", stored.deviceId, stored.accountId, stored.role, stored.platform,
                           stored.deviceName, stored.publicKey, stored.keyFingerprint, stored.osVersion,
                           stored.appVersion, stored.createdAt);
    if (!changed) return changed.error();
  }
  if (!transaction.commit()) return storeError(db_, "commit");
  return stored;
}

Result<std::optional<DeviceRecord>> SqliteRelayStore::findDevice(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  return queryOne<DeviceRecord>(db_, std::string(kDeviceColumns) + "WHERE id = ?", deviceFrom, deviceId);
}

Result<std::vector<DeviceRecord>> SqliteRelayStore::listDevices(const std::string& accountId) {
  std::lock_guard lock(mutex_);
  // The id breaks ties in created_at, so the order stays the same from call to call.
  Statement statement(db_, (std::string(kDeviceColumns) + "WHERE account_id = ? ORDER BY created_at, id").c_str());
  statement.bind(accountId);
  if (!statement.ok()) return storeError(db_, "prepare");
  std::vector<DeviceRecord> devices;
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) devices.push_back(deviceFrom(statement));
  if (rc != SQLITE_DONE) return storeError(db_, "list devices");
  return devices;
}

Result<bool> SqliteRelayStore::deleteDevice(const std::string& accountId, const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  // The account is part of the condition, so another account's device counts as not found.
  // Cascades remove the tokens bound to the device and the approval requests that name it as
  // viewer or host.
  auto changed = execute(db_, "DELETE FROM devices WHERE id = ? AND account_id = ?", "delete device", deviceId, accountId);
  if (!changed) return changed.error();
  return changed.value() > 0;
}

Result<Done> SqliteRelayStore::storePairingCode(const std::string& codeHash, const std::string& accountId,
                                                std::int64_t expiresAt) {
  std::lock_guard lock(mutex_);
  // The hash is the primary key, so storing the same code twice is an error and the first entry
  // stays as it was.
  auto changed = execute(db_, "INSERT INTO pairing_codes(code_hash, account_id, expires_at) VALUES(?,?,?)",
                         "store pairing code", codeHash, accountId, expiresAt);
  if (!changed) return changed.error();
  return Done{};
}

Result<std::optional<std::string>> SqliteRelayStore::claimPairingCode(const std::string& codeHash, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Deleting and reading in one statement leaves no gap in which a second caller could read the
  // same code.
  Statement claim(db_, "DELETE FROM pairing_codes WHERE code_hash = ? RETURNING account_id, expires_at");
  claim.bind(codeHash);
  if (!claim.ok()) return storeError(db_, "prepare");
  const int rc = claim.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return storeError(db_, "claim pairing code");
  // Copied out now, because the next step invalidates the row.
  std::string accountId = claim.text(0);
  const std::int64_t expiresAt = claim.integer(1);
  // The first step has already deleted the row; running to the end finishes the statement, and
  // with it its automatic transaction.
  while (claim.step() == SQLITE_ROW) {
  }
  // An expired code is deleted as well, and looks to the caller like one that never existed.
  if (expiresAt <= now) return std::optional<std::string>();
  return std::optional<std::string>(std::move(accountId));
}

Result<Done> SqliteRelayStore::createWebSession(const WebSessionRecord& session) {
  std::lock_guard lock(mutex_);
  // account_id is left out and so stays NULL, which marks the session as waiting for the browser.
  Statement insert(db_,
                   "INSERT INTO web_sessions(poll_challenge, provider, requester_address, created_at, expires_at) "
                   "VALUES(?,?,?,?,?)");
  insert.bind(session.pollChallenge, session.provider, session.requesterAddress, session.createdAt, session.expiresAt);
  if (!insert.ok()) return storeError(db_, "prepare");
  const int rc = insert.step();
  // The primary key on poll_challenge is what detects a reused challenge, even between processes.
  if (rc == SQLITE_CONSTRAINT) return Error{"QuorvexRelay.Store", 409, "this challenge is already in use"};
  if (rc != SQLITE_DONE) return storeError(db_, "create web session");
  return Done{};
}

Result<std::optional<WebSessionRecord>> SqliteRelayStore::findOpenWebSession(const std::string& pollChallenge,
                                                                             std::int64_t now) {
  std::lock_guard lock(mutex_);
  return queryOne<WebSessionRecord>(db_,
                                    "SELECT poll_challenge, provider, requester_address, created_at, expires_at "
                                    "FROM web_sessions WHERE poll_challenge = ? AND account_id IS NULL "
                                    "AND expires_at > ?",
                                    webSessionFrom, pollChallenge, now);
}

Result<bool> SqliteRelayStore::completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                                  std::int64_t now) {
  std::lock_guard lock(mutex_);
  // The conditions sit in the UPDATE itself, so only one of several completions can win. False
  // means unknown, already completed or lapsed.
  auto changed = execute(db_,
                         "UPDATE web_sessions SET account_id = ? "
                         "WHERE poll_challenge = ? AND account_id IS NULL AND expires_at > ?",
                         "complete web session", accountId, pollChallenge, now);
  if (!changed) return changed.error();
  return changed.value() > 0;
}

Result<WebSessionTake> SqliteRelayStore::takeWebSession(const std::string& pollChallenge, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Reading, deciding and deleting happen under one write lock, so two polls cannot both collect
  // the same sign-in.
  Transaction transaction(db_);
  if (!transaction.began()) return storeError(db_, "begin");
  Statement select(db_, "SELECT account_id, expires_at FROM web_sessions WHERE poll_challenge = ?");
  select.bind(pollChallenge);
  if (!select.ok()) return storeError(db_, "prepare");
  const int rc = select.step();
  // A challenge that was never stored, already taken or purged gives the same answer as a lapsed
  // one.
  if (rc == SQLITE_DONE) return WebSessionTake{WebSessionState::Expired, {}};
  if (rc != SQLITE_ROW) return storeError(db_, "poll web session");
  const std::string accountId = select.text(0);
  const std::int64_t expiresAt = select.integer(1);
  // Still waiting: the row stays for the next poll, and the rollback on return undoes nothing.
  // With expires_at 1000 this holds up to 999; from 1000 on, a session without an account is
  // deleted below and reported as Expired.
  if (accountId.empty() && expiresAt > now) return WebSessionTake{WebSessionState::Pending, {}};
  auto changed = execute(db_, "DELETE FROM web_sessions WHERE poll_challenge = ?", "take web session", pollChallenge);
  if (!changed) return changed.error();
  // The account is handed out only after the deletion is committed. If the commit fails, the row
  // remains and the caller gets an error instead of the account.
  if (!transaction.commit()) return storeError(db_, "commit");
  if (accountId.empty()) return WebSessionTake{WebSessionState::Expired, {}};
  return WebSessionTake{WebSessionState::Completed, accountId};
}

Result<Done> SqliteRelayStore::createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) {
  std::lock_guard lock(mutex_);
  // The status is always stored as PENDING and the grant columns keep their defaults, whatever the
  // record says about them. Both devices must exist because of the foreign keys.
  auto changed = execute(db_,
                         "INSERT INTO approval_requests(id, account_id, viewer_device_id, host_device_id, "
                         "requested_by_token_hash, short_code_hash, status, expires_at) VALUES(?,?,?,?,?,?,'PENDING',?)",
                         "create approval request", request.requestId, request.accountId, request.viewerDeviceId,
                         request.hostDeviceId, request.requestedByTokenHash, shortCodeHash, request.expiresAt);
  if (!changed) return changed.error();
  return Done{};
}

Result<std::optional<ApprovalRecord>> SqliteRelayStore::findApprovalRequest(const std::string& requestId) {
  std::lock_guard lock(mutex_);
  return queryOne<ApprovalRecord>(db_, std::string(kApprovalColumns) + "WHERE id = ?", approvalFrom, requestId);
}

Result<std::optional<ApprovalRecord>> SqliteRelayStore::findPendingByShortCode(const std::string& accountId,
                                                                               const std::string& shortCodeHash,
                                                                               std::int64_t now) {
  std::lock_guard lock(mutex_);
  // "Newest" is decided by the latest expires_at. This only looks and reserves nothing;
  // approveByShortCode runs the same search again inside its transaction.
  return queryOne<ApprovalRecord>(db_,
                                  std::string(kApprovalColumns) +
                                      "WHERE account_id = ? AND short_code_hash = ? AND status = 'PENDING' "
                                      "AND expires_at > ? ORDER BY expires_at DESC LIMIT 1",
                                  approvalFrom, accountId, shortCodeHash, now);
}

Result<ApprovalOutcome> SqliteRelayStore::approveByShortCode(const std::string& accountId,
                                                             const std::string& shortCodeHash,
                                                             const Approver& approver,
                                                             const ApprovalDecision& decision, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  if (!transaction.began()) return storeError(db_, "begin");
  auto pending = queryOne<ApprovalRecord>(db_,
                                          std::string(kApprovalColumns) +
                                              "WHERE account_id = ? AND short_code_hash = ? AND status = 'PENDING' "
                                              "AND expires_at > ? ORDER BY expires_at DESC LIMIT 1",
                                          approvalFrom, accountId, shortCodeHash, now);
  if (!pending) return pending.error();
  // The default outcome is NoMatch.
  if (!pending.value()) return ApprovalOutcome{};
  ApprovalRecord approved = *pending.value();
  // Leaves the request pending, so another device can still approve it.
  if (isOwnRequest(approved, approver)) return ApprovalOutcome{ApprovalOutcome::Kind::OwnRequest, std::nullopt};
  // The answer is assembled here rather than read back, so these fields must match the UPDATE
  // below.
  approved.status = ApprovalStatus::Approved;
  approved.grantId = decision.grantId;
  approved.sealedGrantToken = decision.sealedGrantToken;
  approved.durationSec = decision.durationSec;
  // The grant runs from the moment of approval, not from that of the request: approved at 1000 for
  // 600 seconds, it ends at 1600.
  approved.grantExpiresAt = now + decision.durationSec;
  // The row was read under the same write lock, so it is still pending here. The request's own
  // expires_at stays as it was and no longer counts once approved; consumeGrant looks at
  // grant_expires_at.
  auto changed = execute(db_,
                         "UPDATE approval_requests SET status = 'APPROVED', grant_id = ?, grant_token_hash = ?, "
                         "grant_sealed = ?, grant_expires_at = ?, duration_sec = ? WHERE id = ? AND status = 'PENDING'",
                         "approve request", decision.grantId, decision.grantTokenHash, decision.sealedGrantToken,
                         approved.grantExpiresAt, decision.durationSec, approved.requestId);
  if (!changed) return changed.error();
  if (!transaction.commit()) return storeError(db_, "commit");
  return ApprovalOutcome{ApprovalOutcome::Kind::Approved, std::move(approved)};
}

Result<std::optional<ApprovalRecord>> SqliteRelayStore::consumeGrant(const std::string& grantTokenHash,
                                                                     const std::string& viewerDeviceId,
                                                                     const std::string& hostDeviceId,
                                                                     std::int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  if (!transaction.began()) return storeError(db_, "begin");
  // A wrong viewer or host, a used grant and a lapsed one all give the same empty answer as an
  // unknown token, and the grant is left untouched.
  auto grant = queryOne<ApprovalRecord>(db_,
                                        std::string(kApprovalColumns) +
                                            "WHERE grant_token_hash = ? AND viewer_device_id = ? AND "
                                            "host_device_id = ? AND status = 'APPROVED' AND grant_used = 0 AND "
                                            "grant_expires_at > ?",
                                        approvalFrom, grantTokenHash, viewerDeviceId, hostDeviceId, now);
  if (!grant) return grant.error();
  if (!grant.value()) return std::optional<ApprovalRecord>();
  // Updating by id alone is enough, since the transaction keeps the conditions checked above true
  // until the commit.
  auto changed = execute(db_, "UPDATE approval_requests SET grant_used = 1 WHERE id = ?", "use grant",
                         grant.value()->requestId);
  if (!changed) return changed.error();
  if (!transaction.commit()) return storeError(db_, "commit");
  // The record was read before the update, so the flag is set here to match the stored row.
  grant.value()->grantUsed = true;
  return grant;
}

Result<Done> SqliteRelayStore::purgeExpired(std::int64_t now) {
  std::lock_guard lock(mutex_);
  // The `<=` is the exact opposite of the `>` in the lookups, so no live row is removed. An
  // approved request stays until its grant ends, even if used or past its own expires_at, so it
  // can still be looked up by id. `?1` appears twice because only one value is bound.
  const char* statements[] = {
      "DELETE FROM access_tokens WHERE expires_at <= ?",
      "DELETE FROM pairing_codes WHERE expires_at <= ?",
      "DELETE FROM web_sessions WHERE expires_at <= ?",
      "DELETE FROM approval_requests WHERE (status = 'PENDING' AND expires_at <= ?1) OR "
      "(status = 'APPROVED' AND grant_expires_at <= ?1)",
  };
  // Each statement commits by itself; if one fails, the earlier deletions stay and the next purge
  // picks up the rest.
  for (const char* sql : statements) {
    auto changed = execute(db_, sql, "purge", now);
    if (!changed) return changed.error();
  }
  return Done{};
}

}  // namespace quorvex::relay
