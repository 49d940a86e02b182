/*
 * Cell reads share one bounds-checked lookup, so a position outside the result reads the same as
 * NULL.
 */
#include "relay/store/sql_rows.hpp"

#include <cstdlib>

namespace quorvex::relay {

const SqlValue* SqlRows::value(int row, int column) const {
  if (row < 0 || row >= count() || column < 0) return nullptr;
  const auto& values = rows_[static_cast<std::size_t>(row)];
  if (static_cast<std::size_t>(column) >= values.size()) return nullptr;
  return &values[static_cast<std::size_t>(column)];
}

bool SqlRows::isNull(int row, int column) const {
  const SqlValue* found = value(row, column);
  return found == nullptr || !found->has_value();
}

std::string SqlRows::text(int row, int column) const {
  if (isNull(row, column)) return {};
  // The isNull check makes both dereferences valid: the pointer, then the optional.
  return **value(row, column);
}

std::int64_t SqlRows::integer(int row, int column) const {
  if (isNull(row, column)) return 0;
  // Parsing stops at the first non-digit, so "12ab" gives 12; out-of-range numbers clamp to the
  // limit.
  return std::strtoll((*value(row, column))->c_str(), nullptr, 10);
}

}  // namespace quorvex::relay
