/*
 * Shares a bounded pool of PostgreSQL connections among the store's calls. open connects once and
 * migrates the schema before the store is handed out; after that borrow lends a connection and the
 * lease returns it through giveBack. mutex_ guards idle_ and open_, where open_ counts idle, lent
 * and still-connecting connections and stays at or below capacity_.
 */
#include "relay/store/postgres_relay_store.hpp"

#include <algorithm>
#include <utility>

#include "relay/store/sql_transaction.hpp"

namespace quorvex::relay {
namespace {

// Serialises schema changes of relays that start at the same moment.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7461726)";
// The version of the current tables, as recorded in quorvex_schema.
constexpr std::int64_t kLatestVersion = 1;

Result<Done> migrate(PgConnection& connection) {
  SqlTransaction transaction(connection);
  if (auto begun = transaction.begin(); !begun) return begun;
  // Held until the transaction ends, so a relay that waited here reads the version after the first
  // one committed and skips the schema.
  if (auto locked = connection.execute(kMigrationLock); !locked) return locked;
  if (auto table = connection.execute("CREATE TABLE IF NOT EXISTS quorvex_schema(version INTEGER NOT NULL)"); !table) {
    return table;
  }
  // MAX over an empty table is NULL, so a new database reads as version 0 and gets the schema.
  auto version = SqlRelayStore::schemaVersion(
      connection, {"schema_version", "SELECT COALESCE(MAX(version), 0) FROM quorvex_schema"}, kLatestVersion);
  if (!version) return version.error();
  const std::int64_t current = version.value();
  if (current < kLatestVersion) {
    if (auto applied = connection.execute(SqlRelayStore::schema()); !applied) return applied;
    // The version is a number this program owns, not input.
    const std::string record = "INSERT INTO quorvex_schema(version) VALUES(" + std::to_string(kLatestVersion) + ")";
    if (auto recorded = connection.execute(record); !recorded) return recorded;
  }
  return transaction.commit();
}

}  // namespace

Result<std::unique_ptr<PostgresRelayStore>> PostgresRelayStore::open(const std::string& url, int connections) {
  // At least one connection, or borrow would wait forever.
  std::unique_ptr<PostgresRelayStore> store(new PostgresRelayStore(url, std::max(1, connections)));
  auto first = PgConnection::connect(url);
  if (!first) return first.error();
  if (auto migrated = migrate(*first.value()); !migrated) return migrated.error();
  store->open_ = 1;
  store->idle_.push_back(std::move(first).value());
  return store;
}

PostgresRelayStore::PostgresRelayStore(std::string url, int connections)
    : url_(std::move(url)), capacity_(connections) {}

PostgresRelayStore::~PostgresRelayStore() = default;

Result<SqlLease> PostgresRelayStore::borrow() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || open_ < capacity_; });
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return lease(std::move(connection));
    }
    // The place is reserved before the lock is dropped: with capacity 4 and 3 open, one borrower
    // connects and the next waits. Connecting happens unlocked, since it can take seconds.
    ++open_;
  }
  auto connection = PgConnection::connect(url_);
  if (!connection) {
    std::lock_guard lock(mutex_);
    --open_;
    returned_.notify_one();
    return connection.error();
  }
  return lease(std::move(connection).value());
}

SqlLease PostgresRelayStore::lease(std::unique_ptr<PgConnection> connection) {
  // std::function needs a copyable callable, which a captured unique_ptr would prevent, so the
  // lease carries a raw pointer and giveBack takes ownership again.
  PgConnection* lent = connection.release();
  return SqlLease(*lent, [this, lent] { giveBack(std::unique_ptr<PgConnection>(lent)); });
}

void PostgresRelayStore::giveBack(std::unique_ptr<PgConnection> connection) {
  std::lock_guard lock(mutex_);
  if (connection->healthy()) {
    idle_.push_back(std::move(connection));
  } else {
    // Dropping a broken connection makes room, so a waiter is woken in this case too.
    --open_;
  }
  returned_.notify_one();
}

}  // namespace quorvex::relay
