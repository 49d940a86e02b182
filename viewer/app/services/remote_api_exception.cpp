/*
 * Builds the Korean sentences that carry a method name or HTTP status, and reduces either kind of
 * ApiError to one string.
 */
#include "remote_api_exception.hpp"

namespace quorvex::viewer {

namespace texts {

QString unsupportedMethod(const QString& method) {
  return QStringLiteral("지원하지 않는 요청 방식입니다 (") + method + QStringLiteral(")");
}

QString unreadableAnswer(int status) {
  return QStringLiteral("서버 응답을 처리하지 못했습니다 (") + QString::number(status) +
         QStringLiteral("). 잠시 후 다시 시도해 주세요.");
}

QString requestFailed(int status) {
  return QStringLiteral("요청 처리 중 오류가 발생했습니다 (") + QString::number(status) + QStringLiteral(")");
}

}  // namespace texts

QString errorText(const ApiError& error) {
  if (const auto* api = std::get_if<RemoteApiException>(&error)) return api->toString();
  // Only two alternatives exist, so once get_if returned null this get finds the Error.
  return QString::fromStdString(std::get<Error>(error).description);
}

}  // namespace quorvex::viewer
