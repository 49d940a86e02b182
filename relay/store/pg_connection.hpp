#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"

struct pg_conn;
struct pg_result;

namespace quorvex::relay {

// One value for a statement parameter: text, or NULL when empty.
using PgParam = std::optional<std::string>;

inline PgParam pgText(const std::string& value) { return value; }
inline PgParam pgInteger(std::int64_t value) { return std::to_string(value); }
inline PgParam pgNullableText(const std::string& value) { return value.empty() ? PgParam() : PgParam(value); }

// The rows of one finished statement; owns the libpq result.
class PgRows {
 public:
  explicit PgRows(pg_result* result);
  ~PgRows();
  PgRows(PgRows&& other) noexcept;
  PgRows& operator=(PgRows&&) = delete;
  PgRows(const PgRows&) = delete;
  PgRows& operator=(const PgRows&) = delete;

  int count() const;
  // Rows an INSERT, UPDATE or DELETE touched.
  int affected() const;
  bool isNull(int row, int column) const;
  std::string text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;

 private:
  pg_result* result_;
};

// A PostgreSQL error with its SQLSTATE, so callers can tell a duplicate key from a fault.
inline constexpr const char* kPgUniqueViolation = "23505";

// One libpq connection. Not thread-safe: one user at a time (the store's pool sees to it).
// Values always travel as parameters of prepared statements, never inside the SQL text.
class PgConnection {
 public:
  // `url` is a postgresql:// URL (or any libpq connection string); the error never repeats it,
  // since it may hold a password.
  static Result<std::unique_ptr<PgConnection>> connect(const std::string& url);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Fixed SQL without parameters (schema, BEGIN, COMMIT).
  Result<PgRows> execute(const std::string& sql);
  Result<Done> prepare(const std::string& name, const std::string& sql);
  Result<PgRows> run(const std::string& name, const std::vector<PgParam>& params);

  // The SQLSTATE of the last failed statement ("" when it was not a server error).
  const std::string& lastSqlState() const { return lastSqlState_; }
  // False once the server went away; the pool then replaces the connection.
  bool healthy() const;

 private:
  explicit PgConnection(pg_conn* connection) : connection_(connection) {}
  Result<PgRows> finish(pg_result* result, const std::string& what);

  pg_conn* connection_;
  std::string lastSqlState_;
};

bool isPostgresUrl(const std::string& text);

}  // namespace quorvex::relay
