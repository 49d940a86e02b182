/*
 * Runs SQL on one SQLite handle and turns its status codes into Result values. run() prepares a
 * statement, binds its values, collects the rows as text and finalizes the statement, while
 * execute(), begin() and commit() go straight to sqlite3_exec. failure() reads the handle's latest
 * error, so it has to run before another call on that handle replaces it.
 */
#include "relay/store/sqlite_connection.hpp"

#include <sqlite3.h>

#include <memory>
#include <string>

namespace quorvex::relay {
namespace {

// Every column as text: SQLite gives integers (and booleans, stored as 0 or 1) in decimal.
std::vector<SqlValue> rowOf(sqlite3_stmt* statement) {
  std::vector<SqlValue> values;
  const int columns = sqlite3_column_count(statement);
  values.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) {
    // Text first, length second: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the converted form.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) {
      values.emplace_back();
    } else {
      values.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
  }
  return values;
}

// Binds parameter $n of the text to params[n-1].
bool bindAll(sqlite3_stmt* statement, const std::vector<SqlValue>& params) {
  for (std::size_t n = 1; n <= params.size(); ++n) {
    const int index = sqlite3_bind_parameter_index(statement, ("$" + std::to_string(n)).c_str());
    // Index 0 means the statement has no parameter of that name, so a surplus value fails the
    // bind.
    if (index == 0) return false;
    const SqlValue& value = params[n - 1];
    const int rc = value ? sqlite3_bind_text(statement, index, value->data(), static_cast<int>(value->size()),
                                             SQLITE_TRANSIENT)
                         : sqlite3_bind_null(statement, index);
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

}  // namespace

SqliteConnection::~SqliteConnection() { sqlite3_close(db_); }

Error SqliteConnection::failure(const std::string& what) const {
  return Error{"QuorvexRelay.Store", sqlite3_errcode(db_), what + ": " + sqlite3_errmsg(db_)};
}

Result<SqlRows> SqliteConnection::run(const SqlStatement& statement, const std::vector<SqlValue>& params) {
  lastFailureWasDuplicate_ = false;
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db_, statement.text, -1, &prepared, nullptr) != SQLITE_OK) {
    return failure(std::string("prepare ") + statement.name);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(prepared, sqlite3_finalize);
  if (!bindAll(prepared, params)) return failure(std::string("bind ") + statement.name);
  std::vector<std::vector<SqlValue>> rows;
  int rc;
  while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) rows.push_back(rowOf(prepared));
  if (rc != SQLITE_DONE) {
    // The low byte of an extended code is the primary one: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xff
    // = 19 (SQLITE_CONSTRAINT).
    lastFailureWasDuplicate_ = (rc & 0xff) == SQLITE_CONSTRAINT;
    return failure(statement.name);
  }
  // A SELECT leaves sqlite3_changes at the count of the last INSERT, UPDATE or DELETE, so the
  // number describes this statement only if it wrote.
  return SqlRows(std::move(rows), sqlite3_changes(db_));
}

Result<Done> SqliteConnection::execute(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return failure("statement");
  return Done{};
}

Result<Done> SqliteConnection::begin() {
  // With the lock held from here on, no other connection can write between a read in this
  // transaction and its own write.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failure("begin");
  return Done{};
}

Result<Done> SqliteConnection::commit() {
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failure("commit");
  return Done{};
}

void SqliteConnection::rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

}  // namespace quorvex::relay
