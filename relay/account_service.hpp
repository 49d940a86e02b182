#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/result.hpp"
#include "relay/ice_servers.hpp"
#include "relay/relay_errors.hpp"
#include "relay/relay_settings.hpp"
#include "relay/security/attempt_throttle.hpp"
#include "relay/security/sign_in_throttle.hpp"
#include "relay/signaling/message_router.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// Accounts, sign-ins, tokens and devices behind the REST calls and the browser pages.
// Blocking (store, password hashing): run off the network threads. Errors carry the HTTP
// status as code and the Korean text for "error" as description.
class AccountService {
 public:
  using Json = nlohmann::json;

  AccountService(const RelaySettings& settings, std::shared_ptr<RelayStore> store,
                 std::shared_ptr<MessageRouter> router, std::shared_ptr<const IceServerList> iceServers);

  // "Bearer <token>" → the token and its account; 401 otherwise.
  Result<TokenHolder> authenticate(std::string_view authorizationHeader);
  // E-mail and password, throttled so that guessing slows down but the owner gets in;
  // a hash made with older parameters is replaced.
  Result<AccountRecord> verifyPassword(const std::string& email, const std::string& password,
                                       const std::string& clientAddress);

  Result<Json> reviewerLogin(const Json& body, const std::string& clientAddress);
  Result<Json> createPairingCode(const TokenHolder& caller);
  Result<Json> claimPairingCode(const Json& body, const std::string& clientAddress);
  Result<Json> createWebSession(const Json& body, const std::string& clientAddress);
  Result<Json> pollWebSession(const Json& body, const std::string& clientAddress);
  Result<Json> registerDevice(const TokenHolder& caller, const Json& body);
  // The account's hosts ("hosts") and every device with its role ("devices").
  Result<Json> listDevices(const TokenHolder& caller);
  Result<Json> deleteDevice(const TokenHolder& caller, const std::string& deviceId);
  Result<Json> deleteAccount(const TokenHolder& caller);
  Json bootstrapDocument() const;

  // Browser sign-in page.
  Result<std::optional<WebSessionRecord>> openWebSession(const std::string& pollChallenge);
  Result<Done> completeWebSignIn(const std::string& pollChallenge, const std::string& email,
                                 const std::string& password, const std::string& clientAddress);

 private:
  // A fresh token of `scope` for the account; answered as a sign-in answer.
  Result<protocol::rest::SignInAnswer> signInAnswer(const AccountRecord& account, TokenScope scope);
  Result<std::string> issueToken(const std::string& accountId, TokenScope scope, const std::string& deviceId);

  const RelaySettings& settings_;
  std::shared_ptr<RelayStore> store_;
  std::shared_ptr<MessageRouter> router_;
  std::shared_ptr<const IceServerList> iceServers_;
  SignInThrottle signInThrottle_;
  AttemptThrottle pairingThrottle_;
  AttemptThrottle pollThrottle_;
  AttemptThrottle webSessionThrottle_;
};

}  // namespace quorvex::relay
