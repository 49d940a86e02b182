#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/result.hpp"
#include "relay/relay_settings.hpp"
#include "relay/security/attempt_throttle.hpp"
#include "relay/signaling/message_router.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// Close codes that tell a device its sign-in is gone for good; anything else makes it reconnect.
using protocol::signaling::kCloseSignatureRejected;
using protocol::signaling::kCloseSignInRevoked;
using protocol::signaling::kCloseTokenInvalid;

// The account operations behind the REST calls and the browser pages. Blocking (store,
// password hashing): run on the store workers. Errors carry the HTTP status as code and the
// Korean text for "error" as description.
class AccountService {
 public:
  using Json = nlohmann::json;

  AccountService(const RelaySettings& settings, std::shared_ptr<RelayStore> store,
                 std::shared_ptr<MessageRouter> router);

  // "Bearer <token>" → the account; 401 otherwise.
  Result<AccountRecord> authenticate(std::string_view authorizationHeader);

  Result<Json> reviewerLogin(const Json& body, const std::string& clientAddress);
  Result<Json> createPairingCode(const AccountRecord& account);
  Result<Json> claimPairingCode(const Json& body, const std::string& clientAddress);
  Result<Json> createWebSession(const Json& body);
  Result<Json> pollWebSession(const Json& body, const std::string& clientAddress);
  Result<Json> registerDevice(const AccountRecord& account, const Json& body);
  Result<Json> listHosts(const AccountRecord& account);
  Result<Json> deleteDevice(const AccountRecord& account, const std::string& deviceId);
  Result<Json> deleteAccount(const AccountRecord& account);
  Result<Json> createApprovalRequest(const AccountRecord& account, const Json& body);
  Result<Json> approvalStatus(const AccountRecord& account, const std::string& requestId);
  Result<Json> approveByShortCode(const AccountRecord& account, const std::string& shortCode,
                                  const std::string& clientAddress);
  Json bootstrapDocument() const;

  // Browser pages.
  Result<bool> webSessionIsOpen(const std::string& pollChallenge);
  Result<Done> completeWebSignIn(const std::string& pollChallenge, const std::string& email,
                                 const std::string& password, const std::string& clientAddress);
  Result<Json> approveWithPassword(const std::string& email, const std::string& password,
                                   const std::string& shortCode, const std::string& clientAddress);

  Json iceServers() const;

 private:
  Result<AccountRecord> checkPassword(const std::string& email, const std::string& password,
                                      const std::string& clientAddress);
  Result<protocol::rest::SignInAnswer> signInAnswer(const AccountRecord& account);
  Json approvalObject(const ApprovalRecord& approval, const std::string& grantToken,
                      const std::optional<DeviceRecord>& host) const;
  void rememberGrant(const std::string& requestId, const std::string& grantToken, std::int64_t expiresAt);
  std::optional<std::string> deliveredGrant(const std::string& requestId);

  const RelaySettings& settings_;
  std::shared_ptr<RelayStore> store_;
  std::shared_ptr<MessageRouter> router_;
  AttemptThrottle loginThrottle_;
  AttemptThrottle pairingThrottle_;
  AttemptThrottle approvalThrottle_;
  AttemptThrottle pollThrottle_;

  // Grant tokens exist in the clear only here, between approval and the grant's end, so the
  // requesting viewer can fetch its approval; the store has only their hashes.
  struct PendingGrant {
    std::string grantToken;
    std::int64_t expiresAt;
  };
  std::mutex grantsMutex_;
  std::unordered_map<std::string, PendingGrant> grants_;
};

// Korean texts shared by REST, pages and signaling.
namespace texts {
inline constexpr const char* kBadRequest = "요청 형식이 올바르지 않습니다.";
inline constexpr const char* kUnauthorized = "로그인이 만료되었거나 올바르지 않습니다. 다시 로그인해 주세요.";
inline constexpr const char* kThrottled = "요청이 너무 많습니다. 잠시 후 다시 시도해 주세요.";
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

Error apiError(int status, const char* text);

}  // namespace quorvex::relay
