#pragma once

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/protocol/result.hpp"

namespace quorvex::viewer {

// Texts users read, verbatim.
namespace texts {
inline constexpr const char* kNetworkInterrupted =
    "네트워크 연결이 일시적으로 끊어졌습니다. 인터넷 연결 상태를 확인한 뒤 다시 시도해 주세요.";
inline constexpr const char* kNetworkNoAttempt = "네트워크 연결이 일시적으로 끊어졌습니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* kNoSignInUrl = "보안 로그인 주소를 발급받지 못했습니다.";
inline constexpr const char* kWebSignInTimedOut = "브라우저 로그인이 시간 초과되었습니다. 다시 시도해 주세요.";
inline constexpr const char* kWebSignInExpired = "브라우저 로그인 대기 시간이 만료되었습니다. 다시 로그인 버튼을 눌러 주세요.";
inline constexpr const char* kWebSignInCancelled = "소셜 로그인이 취소되었습니다.";
inline constexpr const char* kDefaultDisplayName = "Quorvex 사용자";
inline constexpr const char* kDefaultViewerDeviceName = "내 스마트폰";

QString unsupportedMethod(const QString& method);
QString unreadableAnswer(int status);
QString requestFailed(int status);
}  // namespace texts

// A failure of a service call that the user is to read: a Korean sentence, with the HTTP
// status when one came back.
struct RemoteApiException {
  QString message;
  std::optional<int> statusCode;
  bool isUnauthorized = false;
  bool isNetworkError = false;

  QString toString() const { return message; }

  static RemoteApiException withMessage(QString message) { return RemoteApiException{std::move(message), std::nullopt, false, false}; }
  static RemoteApiException fromStatus(QString message, int status) {
    return RemoteApiException{std::move(message), status, status == 401, false};
  }
  static RemoteApiException network(const char* message = texts::kNetworkInterrupted) {
    return RemoteApiException{QString::fromUtf8(message), std::nullopt, false, true};
  }

  friend bool operator==(const RemoteApiException&, const RemoteApiException&) = default;
};

// A failed service call: something the user reads, or an internal fault (a malformed
// answer, a file that could not be written) that is not meant for users as it stands.
using ApiError = std::variant<RemoteApiException, Error>;

QString errorText(const ApiError& error);

template <typename T>
class ApiResult {
 public:
  ApiResult(T value) : content_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ApiResult(RemoteApiException error) : content_(ApiError(std::move(error))) {}  // NOLINT
  ApiResult(Error error) : content_(ApiError(std::move(error))) {}  // NOLINT
  ApiResult(ApiError error) : content_(std::move(error)) {}  // NOLINT

  bool ok() const { return content_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(content_); }
  T&& value() && { return std::get<0>(std::move(content_)); }
  const ApiError& error() const { return std::get<1>(content_); }
  // The user-facing failure, or null for success and internal faults.
  const RemoteApiException* apiException() const {
    return ok() ? nullptr : std::get_if<RemoteApiException>(&std::get<1>(content_));
  }

 private:
  std::variant<T, ApiError> content_;
};

}  // namespace quorvex::viewer
