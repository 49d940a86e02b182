#pragma once

#include <memory>

#include "relay/account_service.hpp"
#include "relay/http/http_types.hpp"

namespace quorvex::relay {

// The JSON calls under "/v1/". Maps each path to the account service and every failure
// to its status with an "error" text. Blocking: run on a store worker.
class RestApi {
 public:
  explicit RestApi(std::shared_ptr<AccountService> accounts) : accounts_(std::move(accounts)) {}

  static bool handles(const HttpRequest& request);
  HttpResponse handle(const HttpRequest& request, const ClientInfo& client);

 private:
  std::shared_ptr<AccountService> accounts_;
};

HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const nlohmann::json& body);

}  // namespace quorvex::relay
