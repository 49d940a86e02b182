#pragma once

#include <memory>
#include <string>

#include "relay/account_service.hpp"
#include "relay/approval_service.hpp"
#include "relay/http/http_types.hpp"
#include "relay/security/relay_secret.hpp"

namespace quorvex::relay {

// The browser pages: sign-in (where every "launchUrl" lands), connection approval, and the
// service's privacy and support pages that the apps link to.
// Plain server-rendered forms, protected against cross-site posts by a signed double-submit
// cookie keyed by the relay secret (so any relay of a group accepts the post). Blocking
// (password hashing): run on the password workers.
class WebPages {
 public:
  WebPages(std::shared_ptr<AccountService> accounts, std::shared_ptr<ApprovalService> approvals,
           std::shared_ptr<const RelaySecret> secret, std::string publicUrl);

  static bool handles(const HttpRequest& request);
  // Whether answering this request hashes a password (a form post).
  static bool hashesPassword(const HttpRequest& request);
  HttpResponse handle(const HttpRequest& request, const ClientInfo& client);

 private:
  HttpResponse signInPage(const HttpRequest& request, const ClientInfo& client);
  HttpResponse approvalQr(const HttpRequest& request) const;
  HttpResponse approvalPage(const HttpRequest& request, const ClientInfo& client);
  // The request behind the code, named for the user's confirmation; the account is the one
  // the form's password proves, or the one an earlier step confirmed.
  HttpResponse approvalRequestNamed(const HttpRequest& request, const ClientInfo& client, const std::string& form,
                                    const std::string& shortCode, const std::string& confirmedAccountId = {},
                                    const std::string& message = {});
  // "accountId.requestId.expiry.mac": the password step's proof, carried by the confirmation.
  std::string approvalConfirmToken(const std::string& csrfCookie, const std::string& accountId,
                                   const std::string& requestId, std::int64_t expiresAt) const;
  // The account and request of a valid, unexpired confirmation token of this browser.
  std::optional<std::pair<std::string, std::string>> confirmedApproval(const HttpRequest& request,
                                                                       const std::string& token) const;
  // Fresh cookie value and the matching form token.
  std::pair<std::string, std::string> newCsrfPair() const;
  bool csrfValid(const HttpRequest& request, const std::string& formToken) const;
  HttpResponse page(const HttpRequest& request, const ClientInfo& client, unsigned status, const std::string& title,
                    const std::string& content, const std::string& csrfCookie = {}) const;

  std::shared_ptr<AccountService> accounts_;
  std::shared_ptr<ApprovalService> approvals_;
  std::shared_ptr<const RelaySecret> secret_;
  std::string publicUrl_;
  bool publicUrlIsHttps_;
};

}  // namespace quorvex::relay
