#pragma once

#include <functional>
#include <utility>

#include "relay/store/sql_connection.hpp"

namespace quorvex::relay {

// A connection lent for one store call; `release` hands it back when the lease ends.
class SqlLease {
 public:
  SqlLease(SqlConnection& connection, std::function<void()> release)
      : connection_(&connection), release_(std::move(release)) {}
  ~SqlLease() {
    if (release_) release_();
  }
  SqlLease(SqlLease&& other) noexcept
      : connection_(other.connection_), release_(std::exchange(other.release_, nullptr)) {}
  SqlLease& operator=(SqlLease&&) = delete;
  SqlLease(const SqlLease&) = delete;
  SqlLease& operator=(const SqlLease&) = delete;

  SqlConnection& operator*() const { return *connection_; }
  SqlConnection* operator->() const { return connection_; }

 private:
  SqlConnection* connection_;
  std::function<void()> release_;
};

}  // namespace quorvex::relay
