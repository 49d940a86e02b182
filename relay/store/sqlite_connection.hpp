#pragma once

#include <string>

#include "relay/store/sql_connection.hpp"

struct sqlite3;

namespace quorvex::relay {

// One SQLite connection (owned; closed with this object). Statements bind their $1, $2, ...
// by name; a write transaction takes the database's write lock as it begins.
class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Result<SqlRows> run(const SqlStatement& statement, const std::vector<SqlValue>& params) override;
  Result<Done> execute(const std::string& sql) override;
  Result<Done> begin() override;
  Result<Done> commit() override;
  void rollback() override;
  bool lastFailureWasDuplicate() const override { return lastFailureWasDuplicate_; }

  sqlite3* handle() const { return db_; }

 private:
  Error failure(const std::string& what) const;

  sqlite3* db_;
  bool lastFailureWasDuplicate_ = false;
};

}  // namespace quorvex::relay
