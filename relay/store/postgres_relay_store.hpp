#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/store/pg_connection.hpp"
#include "relay/store/sql_relay_store.hpp"

namespace quorvex::relay {

// The store that several relay processes share: one PostgreSQL database. Each call borrows
// one connection of a small pool, so store workers run side by side; rows an approval goes
// on to change are locked, so two relays racing for the same request see one winner.
class PostgresRelayStore final : public SqlRelayStore {
 public:
  // Connects, then creates the schema or brings it up to date (relays starting together
  // take turns). `connections` bounds the pool.
  static Result<std::unique_ptr<PostgresRelayStore>> open(const std::string& url, int connections = 4);
  ~PostgresRelayStore() override;

 protected:
  // An idle connection, a new one while the pool has room, else the next one handed back.
  Result<SqlLease> borrow() override;
  bool locksRows() const override { return true; }

 private:
  PostgresRelayStore(std::string url, int connections);

  SqlLease lease(std::unique_ptr<PgConnection> connection);
  // A connection that lost its server is dropped instead, and a later borrow opens a fresh one.
  void giveBack(std::unique_ptr<PgConnection> connection);

  const std::string url_;
  const int capacity_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  int open_ = 0;
};

}  // namespace quorvex::relay
