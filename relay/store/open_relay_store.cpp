/*
 * Picks the store implementation by the form of the database string and returns it behind the
 * common interface, passing any error from opening it on unchanged.
 */
#include "relay/store/open_relay_store.hpp"

#include "relay/store/pg_connection.hpp"
#include "relay/store/postgres_relay_store.hpp"
#include "relay/store/sqlite_relay_store.hpp"

namespace quorvex::relay {

Result<std::unique_ptr<RelayStore>> openRelayStore(const std::string& database, int connections) {
  if (isPostgresUrl(database)) {
    auto store = PostgresRelayStore::open(database, connections);
    if (!store) return store.error();
    return std::unique_ptr<RelayStore>(std::move(store).value());
  }
  // The `connections` value has no effect on this path.
  auto store = SqliteRelayStore::open(database);
  if (!store) return store.error();
  return std::unique_ptr<RelayStore>(std::move(store).value());
}

}  // namespace quorvex::relay
