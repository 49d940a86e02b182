/*
 * Runs SQL on one libpq connection and turns its results and errors into the store's SqlRows and
 * Error forms. Statements from execute, and both the prepare and the run step of run, pass through
 * finish, which frees the libpq result and records the SQLSTATE of a failure.
 * lastFailureWasDuplicate reads that record, so it must be asked before another statement runs on
 * the connection. The names in prepared_ belong to this one server session.
 */
#include "relay/store/pg_connection.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

namespace quorvex::relay {
namespace {

// The type of PostgreSQL's booleans, which arrive as "t" and "f".
constexpr Oid kBooleanType = 16;
// A PostgreSQL error's SQLSTATE for a key that already exists.
constexpr const char* kUniqueViolation = "23505";

Error pgError(const std::string& what, const std::string& detail) {
  std::string message = detail;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return Error{"QuorvexRelay.Store", 1, "PostgreSQL " + what + ": " + message};
}

// The rows in the store's one form (booleans as 1 or 0); the libpq result is freed by the caller.
SqlRows rowsOf(pg_result* result) {
  const int count = PQntuples(result);
  const int columns = PQnfields(result);
  std::vector<std::vector<SqlValue>> rows(static_cast<std::size_t>(count));
  for (int row = 0; row < count; ++row) {
    auto& values = rows[static_cast<std::size_t>(row)];
    for (int column = 0; column < columns; ++column) {
      if (PQgetisnull(result, row, column)) {
        // An empty SqlValue keeps SQL NULL apart from an empty string.
        values.emplace_back();
        continue;
      }
      std::string text(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
      if (PQftype(result, column) == kBooleanType) text = text == "t" ? "1" : "0";
      values.emplace_back(std::move(text));
    }
  }
  // PQcmdTuples answers text: "3" after a DELETE of three rows, and an empty string after a
  // command without a row count, such as BEGIN, which becomes 0.
  const char* affected = PQcmdTuples(result);
  return SqlRows(std::move(rows), affected[0] == '\0' ? 0 : std::atoi(affected));
}

}  // namespace

Result<std::unique_ptr<PgConnection>> PgConnection::connect(const std::string& url) {
  // Defaults first: a value in the URL itself overrides them.
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "QuorvexRelay", url.c_str(), nullptr};
  pg_conn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr) return pgError("connect", "out of memory");
  // A failed attempt still leaves an object to free, and its message lives inside that object, so
  // the message is copied before PQfinish.
  if (PQstatus(connection) != CONNECTION_OK) {
    Error error = pgError("connect", PQerrorMessage(connection));
    PQfinish(connection);
    return error;
  }
  std::unique_ptr<PgConnection> opened(new PgConnection(connection));
  // Quiet the server's notices ("relation already exists, skipping") on stderr.
  PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
  return opened;
}

PgConnection::~PgConnection() { PQfinish(connection_); }

bool PgConnection::healthy() const { return PQstatus(connection_) == CONNECTION_OK; }

bool PgConnection::lastFailureWasDuplicate() const { return lastSqlState_ == kUniqueViolation; }

Result<SqlRows> PgConnection::finish(pg_result* result, const std::string& what) {
  std::unique_ptr<pg_result, void (*)(pg_result*)> owned(result, PQclear);
  // libpq can return no result at all, for example when out of memory. That counts as fatal, and
  // the message then comes from the connection.
  const ExecStatusType status = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    lastSqlState_.clear();
    return rowsOf(result);
  }
  const char* state = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_SQLSTATE);
  lastSqlState_ = state == nullptr ? "" : state;
  return pgError(what, result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
}

Result<Done> PgConnection::execute(const std::string& sql) {
  auto finished = finish(PQexec(connection_, sql.c_str()), "statement");
  if (!finished) return finished.error();
  return Done{};
}

Result<SqlRows> PgConnection::run(const SqlStatement& statement, const std::vector<SqlValue>& params) {
  if (!prepared_.contains(statement.name)) {
    // Parameter types are left for the server to infer. The name is remembered after a success, so
    // a failed prepare is tried again on the next run.
    auto prepared = finish(PQprepare(connection_, statement.name, statement.text, 0, nullptr),
                           std::string("prepare ") + statement.name);
    if (!prepared) return prepared.error();
    prepared_.insert(statement.name);
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  // A null pointer means SQL NULL. The pointers borrow from params, which outlives the call.
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  return finish(PQexecPrepared(connection_, statement.name, static_cast<int>(values.size()), values.data(), nullptr,
                               nullptr, 0),
                statement.name);
}

bool isPostgresUrl(const std::string& text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

}  // namespace quorvex::relay
