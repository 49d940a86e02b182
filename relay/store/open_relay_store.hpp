#pragma once

#include <memory>
#include <string>

#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// The store a --db value names: a postgresql:// URL opens the shared PostgreSQL store (with
// up to `connections` connections), anything else is the path of the embedded SQLite store.
Result<std::unique_ptr<RelayStore>> openRelayStore(const std::string& database, int connections);

}  // namespace quorvex::relay
