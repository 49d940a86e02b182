#pragma once

#include <cstdint>

#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/result.hpp"

namespace quorvex::relay {

// Close codes that tell a device its sign-in is gone for good; anything else makes it reconnect.
using protocol::signaling::kCloseSignatureRejected;
using protocol::signaling::kCloseSignInRevoked;
using protocol::signaling::kCloseTokenInvalid;

// Korean texts shared by REST, pages and signaling.
namespace texts {
inline constexpr const char* kBadRequest = "요청 형식이 올바르지 않습니다.";
inline constexpr const char* kUnauthorized = "로그인이 만료되었거나 올바르지 않습니다. 다시 로그인해 주세요.";
inline constexpr const char* kForbidden = "이 기기의 로그인으로는 할 수 없는 요청입니다.";
inline constexpr const char* kOwnRequest =
    "접속을 요청한 기기에서는 승인할 수 없습니다. 다른 기기나 승인 페이지에서 승인해 주세요.";
inline constexpr const char* kThrottled = "요청이 너무 많습니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* kBusy = "요청이 몰려 처리하지 못했습니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* kServerFault = "서버에서 요청을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요.";
inline constexpr const char* kBadCredentials = "이메일 또는 비밀번호가 올바르지 않습니다.";
inline constexpr const char* kBadPairingCode = "등록 코드가 올바르지 않거나 만료되었습니다.";
inline constexpr const char* kBadSignature = "기기 서명을 확인하지 못했습니다.";
inline constexpr const char* kDeviceNotFound = "기기를 찾을 수 없습니다.";
inline constexpr const char* kRequestNotFound = "접속 요청을 찾을 수 없습니다.";
inline constexpr const char* kBadShortCode = "승인 코드가 올바르지 않거나 만료되었습니다.";
inline constexpr const char* kWebSessionExpired = "로그인 요청이 만료되었습니다. 앱에서 다시 시도해 주세요.";
inline constexpr const char* kNotFound = "요청한 주소를 찾을 수 없습니다.";
inline constexpr const char* kHostOffline = "대상 컴퓨터가 오프라인입니다.";
inline constexpr const char* kGrantRefused = "접속 승인이 없거나 만료되었습니다. 다시 승인받아 주세요.";
}  // namespace texts

// An answer for the client: the HTTP status as code, the Korean text for "error" as description.
inline Error apiError(int status, const char* text) { return Error{"QuorvexRelay", status, text}; }

// A store fault goes to the operator's log (store errors carry no bound values, so no
// secret); the client gets only the generic text.
Error serverFault(const Error& cause);

template <typename T>
Error serverFault(const Result<T>& failed) {
  return serverFault(failed.error());
}

}  // namespace quorvex::relay
