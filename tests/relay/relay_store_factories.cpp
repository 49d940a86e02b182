/*
 * Opens empty stores of each kind for tests that run against both SQLite and Postgres. A kind is
 * mapped to its opener, which returns the store together with a function that opens the same
 * database again, so a test can check what survives reopening. Failures come back as errors.
 */
#include "tests/relay/relay_store_factories.hpp"

#include "relay/store/postgres_relay_store.hpp"
#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/postgres_cluster.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::relay::testing {
namespace {

// Turns the result of a concrete store's open into one holding the RelayStore base, passing errors
// through.
template <typename Store, typename... Arguments>
Result<std::unique_ptr<RelayStore>> opened(Arguments&&... arguments) {
  auto store = Store::open(std::forward<Arguments>(arguments)...);
  if (!store) return store.error();
  return std::unique_ptr<RelayStore>(std::move(store).value());
}

Result<FreshStore> openSqlite() {
  auto dir = std::make_shared<quorvex::testing::TempDir>();
  const auto path = *dir / "relay.db";
  auto store = opened<SqliteRelayStore>(path);
  if (!store) return store.error();
  // The lambda copies the path but does not hold the directory; FreshStore's shared pointer does
  // that.
  return FreshStore{dir, std::move(store).value(), [path] { return opened<SqliteRelayStore>(path); }};
}

// A fresh database in the throwaway cluster of this test process.
Result<FreshStore> openPostgres() {
  auto cluster = quorvex::testing::sharedPostgresCluster();
  if (!cluster) return cluster.error();
  auto url = cluster.value()->createDatabase();
  if (!url) return url.error();
  auto store = opened<PostgresRelayStore>(url.value(), 4);
  if (!store) return store.error();
  // No directory to keep here, hence the null.
  return FreshStore{nullptr, std::move(store).value(),
                    [url = url.value()] { return opened<PostgresRelayStore>(url, 4); }};
}

}  // namespace

std::vector<StoreKind> storeKindsUnderTest() { return {StoreKind::Sqlite, StoreKind::Postgres}; }

std::string storeKindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::Sqlite: return "Sqlite";
    case StoreKind::Postgres: return "Postgres";
  }
  return "Unknown";
}

Result<FreshStore> openFreshStore(StoreKind kind) {
  switch (kind) {
    case StoreKind::Sqlite: return openSqlite();
    case StoreKind::Postgres: return openPostgres();
  }
  // Reached only by a value outside the enum.
  return Error{"test", 1, "unknown store kind"};
}

}  // namespace quorvex::relay::testing
