#pragma once

#include <string>
#include <vector>

#include "common/protocol/result.hpp"
#include "relay/store/sql_rows.hpp"

namespace quorvex::relay {

// A statement of the store, the same text for every engine: $1, $2, ... stand for its
// parameters, and values only ever travel as parameters, never inside the text. The name
// labels errors and lets an engine prepare the statement once per connection.
struct SqlStatement {
  const char* name;
  const char* text;
};

// One connection of a store engine. Not thread-safe: one caller at a time (the engine's
// lease sees to it).
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  virtual Result<SqlRows> run(const SqlStatement& statement, const std::vector<SqlValue>& params) = 0;
  // Fixed SQL without parameters and without rows (schema steps).
  virtual Result<Done> execute(const std::string& sql) = 0;
  // A transaction that goes on to write; rolled back by whoever does not commit it.
  virtual Result<Done> begin() = 0;
  virtual Result<Done> commit() = 0;
  virtual void rollback() = 0;
  // Whether the last failed statement was refused for a key that already exists.
  virtual bool lastFailureWasDuplicate() const = 0;
};

}  // namespace quorvex::relay
