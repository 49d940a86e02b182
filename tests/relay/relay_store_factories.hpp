#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay::testing {

enum class StoreKind { Sqlite, Postgres };

// A store on an empty database of its kind.
struct FreshStore {
  // What the database needs to exist (its folder, its server): released after the store.
  std::shared_ptr<void> resources;
  std::unique_ptr<RelayStore> store;
  // Another store on the same database, as a second relay process opens it.
  std::function<Result<std::unique_ptr<RelayStore>>()> openAnother;
};

std::vector<StoreKind> storeKindsUnderTest();
std::string storeKindName(StoreKind kind);
Result<FreshStore> openFreshStore(StoreKind kind);

}  // namespace quorvex::relay::testing
