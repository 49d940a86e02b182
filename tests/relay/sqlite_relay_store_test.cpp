/*
 * Checks what SqliteRelayStore does to the files on disk when it opens a database: the permissions
 * it sets and the upgrade of an earlier table layout. The permission test opens a new store, reads
 * the modes, loosens them and opens it again. The migration test writes the earlier layout through
 * the plain SQLite API, then works with its rows through the store.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::relay {
namespace {

// Lies between the migrated token's creation at 1,700,000,000 and its expiry at 1,900,000,000, so
// that token is still valid at this time.
constexpr std::int64_t kNow = 1'800'000'000;

// Returns the permission bits together with setuid, setgid and sticky. A failed stat gives 07777,
// which equals none of the expected modes, so a missing file fails the check.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 07777;
  return info.st_mode & 07777;
}

// Sets the umask most systems start programs with, and puts the old one back.
class CommonUmask {
 public:
  // umask() returns the old value while setting the new one, so one call does both. Under 022 a
  // plain create gives files 0644 and folders 0755, so the private modes expected below cannot
  // come from the umask.
  CommonUmask() : previous_(::umask(022)) {}
  ~CommonUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(SqliteRelayStoreFiles, DatabaseFilesAndFolderArePrivateFromTheFirstStart) {
  CommonUmask umask;
  quorvex::testing::TempDir dir;
  // Neither level exists yet, so open() has to create both, and both are checked.
  const auto folder = dir / "data" / "quorvex-relay";
  const auto path = folder / "relay.db";
  {
    // The store lives only in this block, so the database is closed before its files are loosened
    // and opened again.
    auto store = SqliteRelayStore::open(path);
    ASSERT_TRUE(store) << store.error().description;
    // A write brings the write-ahead log and its index into being.
    ASSERT_TRUE(store.value()->createAccount("ada@example.com", "Ada", "scrypt$x", kNow));
    struct Case {
      std::filesystem::path path;
      mode_t mode;
    };
    // The modes are read while the store is open, because SQLite normally deletes the -wal and
    // -shm files when the last connection closes.
    for (const Case& c : {Case{dir / "data", 0700}, Case{folder, 0700}, Case{path, 0600},
                          Case{path.string() + "-wal", 0600}, Case{path.string() + "-shm", 0600}}) {
      EXPECT_EQ(modeOf(c.path), c.mode) << c.path << " has mode " << std::oct << modeOf(c.path);
    }
  }
  // Files that an older version left readable by others are tightened at the next start.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path.string() + suffix;
    // Skips the log files if closing the store has already removed them.
    if (std::filesystem::exists(file)) ::chmod(file.c_str(), 0644);
  }
  ASSERT_TRUE(SqliteRelayStore::open(path));
  EXPECT_EQ(modeOf(path), 0600u);
}

// Writes a database the way the first release laid it out, with one account and its token.
void writeFirstReleaseDatabase(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Here access_tokens has no column for a scope or a device, so the store must supply both when
  // it opens the file, and the test reads them back from the migrated row.
  const char* sql = R"sql(
CREATE TABLE accounts(id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE access_tokens(token_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE devices(id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  role TEXT NOT NULL, platform TEXT NOT NULL, device_name TEXT NOT NULL, public_key TEXT NOT NULL,
  key_fingerprint TEXT NOT NULL, os_version TEXT NOT NULL, app_version TEXT NOT NULL, created_at INTEGER NOT NULL,
  UNIQUE(account_id, role, key_fingerprint));
CREATE TABLE pairing_codes(code_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, expires_at INTEGER NOT NULL);
CREATE TABLE web_sessions(poll_challenge TEXT PRIMARY KEY, provider TEXT NOT NULL,
  account_id TEXT REFERENCES accounts(id) ON DELETE CASCADE, expires_at INTEGER NOT NULL);
CREATE TABLE approval_requests(id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  viewer_device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  host_device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE, short_code_hash TEXT NOT NULL,
  status TEXT NOT NULL, expires_at INTEGER NOT NULL, grant_id TEXT, grant_token_hash TEXT UNIQUE,
  grant_expires_at INTEGER, duration_sec INTEGER, grant_used INTEGER NOT NULL DEFAULT 0);
INSERT INTO accounts VALUES('acc_old', 'ada@example.com', 'Ada', 'scrypt$old', 1700000000);
INSERT INTO access_tokens VALUES('old-token-hash', 'acc_old', 1700000000, 1900000000);
INSERT INTO devices VALUES('dev_old', 'acc_old', 'host', 'linux', 'Office', 'key', 'fp', '', '', 1700000000);
)sql";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteRelayStoreMigration, AFirstReleaseDatabaseKeepsItsAccountsDevicesAndTokens) {
  quorvex::testing::TempDir dir;
  const auto path = dir / "relay.db";
  writeFirstReleaseDatabase(path);
  auto store = SqliteRelayStore::open(path);
  ASSERT_TRUE(store) << store.error().description;

  // This value() unwraps the outcome of the call; what it holds is an optional that is empty when
  // no valid token was found.
  const auto holder = store.value()->findAccessToken("old-token-hash", kNow).value();
  ASSERT_TRUE(holder) << "a token from before the upgrade stopped working";
  EXPECT_EQ(holder->token.scope, TokenScope::Account) << "an old token is an account token until it registers";
  EXPECT_TRUE(holder->token.deviceId.empty());
  EXPECT_EQ(holder->account.email, "ada@example.com");
  EXPECT_TRUE(store.value()->findDevice("dev_old").value());
  // Binding ties the token to dev_old, so that deleting the device must take the token with it.
  // The order matters: before the bind, the token belonged to no device.
  EXPECT_TRUE(store.value()->bindAccessToken("old-token-hash", TokenScope::Host, "dev_old").value());
  EXPECT_TRUE(store.value()->deleteDevice("acc_old", "dev_old").value());
  EXPECT_FALSE(store.value()->findAccessToken("old-token-hash", kNow).value()) << "the migrated token outlived its device";

  // Opening again finds nothing left to migrate.
  store.value().reset();
  EXPECT_TRUE(SqliteRelayStore::open(path));
}

}  // namespace
}  // namespace quorvex::relay
