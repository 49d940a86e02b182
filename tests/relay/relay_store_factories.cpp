#include "tests/relay/relay_store_factories.hpp"

#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::relay::testing {
namespace {

Result<FreshStore> openSqlite() {
  auto dir = std::make_shared<quorvex::testing::TempDir>();
  auto store = SqliteRelayStore::open(*dir / "relay.db");
  if (!store) return store.error();
  return FreshStore{dir, std::move(store).value()};
}

}  // namespace

std::vector<StoreKind> storeKindsUnderTest() { return {StoreKind::Sqlite}; }

std::string storeKindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::Sqlite: return "Sqlite";
  }
  return "Unknown";
}

Result<FreshStore> openFreshStore(StoreKind kind) {
  switch (kind) {
    case StoreKind::Sqlite: return openSqlite();
  }
  return Error{"test", 1, "unknown store kind"};
}

}  // namespace quorvex::relay::testing
