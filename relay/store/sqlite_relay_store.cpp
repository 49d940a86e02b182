#include "relay/store/sqlite_relay_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

#include "relay/store/sql_transaction.hpp"

namespace quorvex::relay {
namespace {

// The first release's tables lacked these; a database it wrote (schema version 0 with
// tables, or 1) gets them, tokens from before becoming account tokens.
constexpr const char* kFirstReleaseUpgrade = R"sql(
ALTER TABLE access_tokens ADD COLUMN scope TEXT NOT NULL DEFAULT 'account';
ALTER TABLE access_tokens ADD COLUMN device_id TEXT REFERENCES devices(id) ON DELETE CASCADE;
CREATE INDEX access_tokens_by_device ON access_tokens(device_id);
ALTER TABLE approval_requests ADD COLUMN requested_by_token_hash TEXT NOT NULL DEFAULT '';
ALTER TABLE approval_requests ADD COLUMN grant_sealed TEXT NOT NULL DEFAULT '';
ALTER TABLE web_sessions ADD COLUMN requester_address TEXT NOT NULL DEFAULT '';
ALTER TABLE web_sessions ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0;
)sql";

// The schema version (PRAGMA user_version) of the current tables.
constexpr std::int64_t kLatestVersion = 2;

// Reads errno at the time of the call, so the value left by the failed system call must still be
// in place.
Error fileError(const std::filesystem::path& path, const char* what) {
  return Error{"QuorvexRelay.Store", 1, std::string(what) + " " + path.string() + ": " + std::generic_category().message(errno)};
}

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

Result<Done> migrate(SqliteConnection& connection) {
  SqlTransaction transaction(connection);
  if (auto begun = transaction.begin(); !begun) return begun;
  auto version = SqlRelayStore::schemaVersion(connection, {"schema_version", "PRAGMA user_version"}, kLatestVersion);
  if (!version) return version.error();
  const std::int64_t current = version.value();
  if (current == kLatestVersion) return transaction.commit();
  // Before schema versions, the first release left its tables at version 0.
  auto tables =
      connection.run({"first_release_tables", "SELECT count(*) FROM sqlite_master WHERE name = 'accounts'"}, {});
  if (!tables) return tables.error();
  const bool empty = current == 0 && tables.value().integer(0, 0) == 0;
  const char* step = empty ? SqlRelayStore::schema() : kFirstReleaseUpgrade;
  if (auto applied = connection.execute(step); !applied) return applied;
  // The version is a number this program owns, not input.
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(kLatestVersion);
  if (auto recorded = connection.execute(setVersion); !recorded) return recorded;
  return transaction.commit();
}

}  // namespace

Result<std::unique_ptr<SqliteRelayStore>> SqliteRelayStore::open(const std::filesystem::path& path) {
  if (auto prepared = preparePrivateDatabaseFile(path); !prepared) return prepared.error();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    Error error{"QuorvexRelay.Store", 2, "cannot open " + path.string() + ": " + sqlite3_errmsg(db)};
    sqlite3_close(db);
    return error;
  }
  auto connection = std::make_unique<SqliteConnection>(db);
  sqlite3_busy_timeout(db, 5000);
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
    if (auto set = connection->execute(pragma); !set) return set.error();
  }
  if (auto migrated = migrate(*connection); !migrated) return migrated.error();
  return std::unique_ptr<SqliteRelayStore>(new SqliteRelayStore(std::move(connection)));
}

Result<SqlLease> SqliteRelayStore::borrow() {
  mutex_.lock();
  return SqlLease(*connection_, [this] { mutex_.unlock(); });
}

}  // namespace quorvex::relay
