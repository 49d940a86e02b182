#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorvex {

// An error as the system reports it: domain, code, and the description users see.
struct Error {
  std::string domain;
  int code = 0;
  std::string description;

  friend bool operator==(const Error&, const Error&) = default;
};

// A value or an Error. Errors are values here; nothing throws across callbacks or threads.
template <typename T>
class Result {
 public:
  Result(T value) : content_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : content_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return content_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(content_); }
  T& value() & { return std::get<0>(content_); }
  T&& value() && { return std::get<0>(std::move(content_)); }
  const Error& error() const { return std::get<1>(content_); }

  T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> content_;
};

// Success without a value.
struct Done {};

}  // namespace quorvex
