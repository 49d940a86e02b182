#pragma once

#include <memory>
#include <string>

#include "common/protocol/bytes.hpp"
#include "relay/account_service.hpp"
#include "relay/http/http_types.hpp"

namespace quorvex::relay {

// The browser pages: sign-in (where every "launchUrl" lands) and connection approval.
// Plain server-rendered forms, protected against cross-site posts by a signed double-submit
// cookie. Blocking (password hashing): run on a store worker.
class WebPages {
 public:
  explicit WebPages(std::shared_ptr<AccountService> accounts);

  static bool handles(const HttpRequest& request);
  HttpResponse handle(const HttpRequest& request, const ClientInfo& client);

 private:
  HttpResponse signInPage(const HttpRequest& request, const ClientInfo& client);
  HttpResponse approvalPage(const HttpRequest& request, const ClientInfo& client);
  // Fresh cookie value and the matching form token.
  std::pair<std::string, std::string> newCsrfPair() const;
  bool csrfValid(const HttpRequest& request, const std::string& formToken) const;

  std::shared_ptr<AccountService> accounts_;
  Bytes csrfKey_;
};

}  // namespace quorvex::relay
