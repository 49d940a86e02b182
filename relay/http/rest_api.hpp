#pragma once

#include <memory>

#include "relay/account_service.hpp"
#include "relay/approval_service.hpp"
#include "relay/http/http_types.hpp"

namespace quorvex::relay {

// The JSON calls under "/v1/". Maps each path to its service, checks what the caller's
// token may do, and turns every failure into its status with an "error" text. Blocking:
// run off the network threads.
class RestApi {
 public:
  RestApi(std::shared_ptr<AccountService> accounts, std::shared_ptr<ApprovalService> approvals)
      : accounts_(std::move(accounts)), approvals_(std::move(approvals)) {}

  static bool handles(const HttpRequest& request);
  HttpResponse handle(const HttpRequest& request, const ClientInfo& client);

 private:
  std::shared_ptr<AccountService> accounts_;
  std::shared_ptr<ApprovalService> approvals_;
};

HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const nlohmann::json& body);

}  // namespace quorvex::relay
