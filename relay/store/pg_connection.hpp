#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "relay/store/sql_connection.hpp"

struct pg_conn;
struct pg_result;

namespace quorvex::relay {

// One libpq connection. Not thread-safe: one user at a time (the store's pool sees to it).
// Values always travel as parameters of prepared statements, each prepared once on this
// connection when first run.
class PgConnection final : public SqlConnection {
 public:
  // `url` is a postgresql:// URL (or any libpq connection string); the error never repeats it,
  // since it may hold a password.
  static Result<std::unique_ptr<PgConnection>> connect(const std::string& url);
  ~PgConnection() override;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  Result<SqlRows> run(const SqlStatement& statement, const std::vector<SqlValue>& params) override;
  // Fixed SQL without parameters (schema, CREATE DATABASE).
  Result<Done> execute(const std::string& sql) override;
  Result<Done> begin() override { return execute("BEGIN"); }
  Result<Done> commit() override { return execute("COMMIT"); }
  void rollback() override { (void)execute("ROLLBACK"); }
  bool lastFailureWasDuplicate() const override;

  // False once the server went away; the pool then replaces the connection.
  bool healthy() const;

 private:
  explicit PgConnection(pg_conn* connection) : connection_(connection) {}
  Result<SqlRows> finish(pg_result* result, const std::string& what);

  pg_conn* connection_;
  std::set<std::string> prepared_;
  // The SQLSTATE of the last failed statement ("" when it was not a server error).
  std::string lastSqlState_;
};

bool isPostgresUrl(const std::string& text);

}  // namespace quorvex::relay
