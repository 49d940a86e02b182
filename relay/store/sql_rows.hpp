#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::relay {

// One value going into or coming out of a statement: text, or NULL.
using SqlValue = std::optional<std::string>;

inline SqlValue sqlText(const std::string& value) { return value; }
inline SqlValue sqlInteger(std::int64_t value) { return std::to_string(value); }
inline SqlValue sqlNullableText(const std::string& value) { return value.empty() ? SqlValue() : SqlValue(value); }

// The rows of one finished statement, in the one form every engine hands them over in:
// text, integers in decimal, booleans as 1 or 0, NULL as no value.
class SqlRows {
 public:
  SqlRows() = default;
  SqlRows(std::vector<std::vector<SqlValue>> rows, int affected) : rows_(std::move(rows)), affected_(affected) {}

  int count() const { return static_cast<int>(rows_.size()); }
  // Rows an INSERT, UPDATE or DELETE touched.
  int affected() const { return affected_; }
  bool isNull(int row, int column) const;
  // An empty text for NULL; 0 for NULL or a value that is not a number.
  std::string text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const { return integer(row, column) != 0; }

 private:
  const SqlValue* value(int row, int column) const;

  std::vector<std::vector<SqlValue>> rows_;
  int affected_ = 0;
};

}  // namespace quorvex::relay
