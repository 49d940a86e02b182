/*
 * Tells whether an approver is also the one who asked for a request, and turns token scopes into
 * their stored text and back.
 */
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

bool isOwnRequest(const ApprovalRecord& request, const Approver& approver) {
  // An empty id or hash never matches, so an approver without device and token is not taken for a
  // requester whose own field is empty.
  return (!approver.deviceId.empty() && approver.deviceId == request.viewerDeviceId) ||
         (!approver.tokenHash.empty() && approver.tokenHash == request.requestedByTokenHash);
}

const char* tokenScopeText(TokenScope scope) {
  switch (scope) {
    case TokenScope::Account: return "account";
    case TokenScope::Viewer: return "viewer";
    case TokenScope::Host: return "host";
    case TokenScope::HostClaim: return "host_claim";
  }
  return "account";
}

std::optional<TokenScope> tokenScopeFromText(const std::string& text) {
  for (TokenScope scope : {TokenScope::Account, TokenScope::Viewer, TokenScope::Host, TokenScope::HostClaim}) {
    if (text == tokenScopeText(scope)) return scope;
  }
  return std::nullopt;
}

}  // namespace quorvex::relay
