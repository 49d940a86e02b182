/*
 * Wraps libpq calls so that results free themselves and failures become Error values. connect()
 * opens a connection, prepare() registers named statements on it, and run() executes them with
 * text parameters. Statement results pass through finish(), which takes ownership and records the
 * SQLSTATE. Prepared statements belong to one server session, so each connection needs its own
 * prepare() before run().
 */
#include "relay/store/pg_connection.hpp"

#include <libpq-fe.h>

#include <cstdlib>

namespace quorvex::relay {
namespace {

Error pgError(const std::string& what, const std::string& detail) {
  // libpq ends its messages with a newline, which is trimmed to keep the error on one line.
  std::string message = detail;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return Error{"QuorvexRelay.Store", 1, "PostgreSQL " + what + ": " + message};
}

}  // namespace

PgRows::PgRows(pg_result* result) : result_(result) {}
PgRows::~PgRows() { PQclear(result_); }
// The source gives up its pointer so that the result is cleared once; PQclear accepts null.
PgRows::PgRows(PgRows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }

int PgRows::count() const { return PQntuples(result_); }

// libpq gives the count as text, empty for statements without one, which becomes 0.
int PgRows::affected() const { return std::atoi(PQcmdTuples(result_)); }

bool PgRows::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

// NULL and an empty string both come back as ""; isNull() tells them apart.
std::string PgRows::text(int row, int column) const {
  if (isNull(row, column)) return {};
  return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

// Parses the text form, so "42" gives 42, and NULL gives 0.
std::int64_t PgRows::integer(int row, int column) const {
  if (isNull(row, column)) return 0;
  return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

// PostgreSQL writes true as "t" in text format; NULL counts as false.
bool PgRows::boolean(int row, int column) const { return text(row, column) == "t"; }

Result<std::unique_ptr<PgConnection>> PgConnection::connect(const std::string& url) {
  // Defaults first: a value in the URL itself overrides them.
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "QuorvexRelay", url.c_str(), nullptr};
  // The final 1 lets dbname hold a whole URL instead of a plain database name.
  pg_conn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr) return pgError("connect", "out of memory");
  if (PQstatus(connection) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish, which is needed even
    // after a failed connect.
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

Result<PgRows> PgConnection::finish(pg_result* result, const std::string& what) {
  // Takes ownership first, so the result is also freed on the error path, after its message has
  // been copied.
  PgRows rows(result);
  const ExecStatusType status = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    lastSqlState_.clear();
    return rows;
  }
  const char* state = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_SQLSTATE);
  lastSqlState_ = state == nullptr ? "" : state;
  return pgError(what, result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
}

Result<PgRows> PgConnection::execute(const std::string& sql) { return finish(PQexec(connection_, sql.c_str()), "statement"); }

Result<Done> PgConnection::prepare(const std::string& name, const std::string& sql) {
  auto prepared = finish(PQprepare(connection_, name.c_str(), sql.c_str(), 0, nullptr), "prepare " + name);
  if (!prepared) return prepared.error();
  return Done{};
}

Result<PgRows> PgConnection::run(const std::string& name, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers refer into `params`, which must outlive the call; a null pointer is sent as SQL
  // NULL.
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  // Without lengths and formats, parameters are sent as text, and the final 0 asks for text
  // results, which PgRows parses.
  return finish(PQexecPrepared(connection_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                               nullptr, 0),
                name);
}

bool isPostgresUrl(const std::string& text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

}  // namespace quorvex::relay
