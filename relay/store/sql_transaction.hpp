/*
 * Ties a transaction to a scope: begin() and commit() record whether they succeeded, and the
 * destructor rolls back when a successful begin was not followed by a successful commit.
 */
#pragma once

#include "relay/store/sql_connection.hpp"

namespace quorvex::relay {

// BEGIN ... COMMIT on one connection, rolled back unless committed.
class SqlTransaction {
 public:
  explicit SqlTransaction(SqlConnection& connection) : connection_(connection) {}
  ~SqlTransaction() {
    // A failed COMMIT is rolled back here too, since committed_ then stays false.
    if (began_ && !committed_) connection_.rollback();
  }
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

  Result<Done> begin() {
    auto begun = connection_.begin();
    began_ = begun.ok();
    return begun;
  }
  Result<Done> commit() {
    auto committed = connection_.commit();
    committed_ = committed.ok();
    return committed;
  }

 private:
  SqlConnection& connection_;
  bool began_ = false;
  bool committed_ = false;
};

}  // namespace quorvex::relay
