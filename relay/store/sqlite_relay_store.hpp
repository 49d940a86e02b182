#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "relay/store/sql_relay_store.hpp"
#include "relay/store/sqlite_connection.hpp"

namespace quorvex::relay {

// The embedded default store. One connection in WAL mode, serialised by a mutex: the relay
// calls it from its store workers, never from the network threads.
class SqliteRelayStore final : public SqlRelayStore {
 public:
  // Creates the file (0600), its folder (0700) and the schema when missing, and brings an
  // older schema up to date.
  static Result<std::unique_ptr<SqliteRelayStore>> open(const std::filesystem::path& path);

 protected:
  Result<SqlLease> borrow() override;
  bool locksRows() const override { return false; }

 private:
  explicit SqliteRelayStore(std::unique_ptr<SqliteConnection> connection) : connection_(std::move(connection)) {}

  std::unique_ptr<SqliteConnection> connection_;
  // Not recursive: code that holds it must not call a method that locks it again. As a member it
  // also makes the store neither copyable nor movable, so no copy can end up sharing db_.
  std::mutex mutex_;
};

}  // namespace quorvex::relay
