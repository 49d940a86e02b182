#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/protocol/result.hpp"
#include "relay/ice_servers.hpp"
#include "relay/relay_settings.hpp"
#include "relay/security/attempt_throttle.hpp"
#include "relay/security/relay_secret.hpp"
#include "relay/signaling/message_router.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// Connection requests and their approval on a second device: the viewer asks, another
// signed-in device (or the approval page) confirms the six-digit code, and the grant reaches
// the viewer on its socket or through the status poll. Blocking (store): run off the
// network threads.
class ApprovalService {
 public:
  using Json = nlohmann::json;

  ApprovalService(const RelaySettings& settings, std::shared_ptr<RelayStore> store,
                  std::shared_ptr<MessageRouter> router, std::shared_ptr<const RelaySecret> secret,
                  std::shared_ptr<const IceServerList> iceServers);

  Result<Json> createRequest(const TokenHolder& caller, const Json& body);
  Result<Json> status(const TokenHolder& caller, const std::string& requestId);
  // By a signed-in device (its device and token in `approver`), or on the approval page
  // (an empty approver: the password was the second factor).
  Result<Json> approve(const AccountRecord& account, const Approver& approver, const std::string& shortCode,
                       const std::string& clientAddress);

  // What the approval page shows before it approves: the account's pending request with
  // this code, with the names of the device that asked and of the computer it wants.
  struct PendingRequest {
    ApprovalRecord request;
    std::string viewerName;
    std::string viewerPlatform;
    std::string hostName;
  };
  Result<PendingRequest> describePending(const AccountRecord& account, const std::string& shortCode,
                                         const std::string& clientAddress);

 private:
  Json approvalObject(const ApprovalRecord& approval, const std::string& grantToken,
                      const std::optional<DeviceRecord>& host) const;

  const RelaySettings& settings_;
  std::shared_ptr<RelayStore> store_;
  std::shared_ptr<MessageRouter> router_;
  std::shared_ptr<const RelaySecret> secret_;
  std::shared_ptr<const IceServerList> iceServers_;
  AttemptThrottle approvalThrottle_;
};

}  // namespace quorvex::relay
