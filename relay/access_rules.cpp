/*
 * Answers what a bearer token may do, purely from the records passed in, without touching the
 * store or the clock. Each rule starts from the token's scope, and the narrower scopes must also
 * match a device id, role or key. Callers look up the records first and turn a false into their
 * own error.
 */
#include "relay/access_rules.hpp"

#include "common/protocol/messages/rest_messages.hpp"
#include "relay/relay_settings.hpp"

namespace quorvex::relay::access_rules {

using protocol::rest::kRoleHost;

bool mayActForAccount(const AccessTokenRecord& token) {
  return token.scope == TokenScope::Account || token.scope == TokenScope::Viewer;
}

TokenScope scopeForRole(const std::string& role) { return role == kRoleHost ? TokenScope::Host : TokenScope::Viewer; }

bool mayRegister(const AccessTokenRecord& token, const RegistrationAsk& ask, const DeviceRecord* boundDevice) {
  // Both role and key must match: the same key offered in the other role is not a repeat.
  const bool ownKeyAgain = boundDevice != nullptr && boundDevice->role == ask.role &&
                           boundDevice->keyFingerprint == ask.keyFingerprint;
  switch (token.scope) {
    case TokenScope::Account:
      // A token created exactly at the edge of the window still counts as fresh. After that, an
      // account token can only repeat a known registration.
      return token.createdAt >= ask.now - kFreshSignInWindowSec || ask.alreadyRegistered;
    case TokenScope::Viewer:
      // A viewer token may add hosts, but as a viewer it can only repeat its own key.
      return ask.role == kRoleHost || ownKeyAgain;
    case TokenScope::HostClaim:
      return ask.role == kRoleHost;
    case TokenScope::Host:
      return ask.role == kRoleHost && ownKeyAgain;
  }
  // Reached only by a value outside the enum, which is refused.
  return false;
}

bool mayRemoveDevice(const AccessTokenRecord& token, const std::string& deviceId) {
  return mayActForAccount(token) || (token.scope == TokenScope::Host && token.deviceId == deviceId);
}

bool mayRequestFor(const AccessTokenRecord& token, const std::string& viewerDeviceId) {
  if (token.scope == TokenScope::Account) return true;
  return token.scope == TokenScope::Viewer && token.deviceId == viewerDeviceId;
}

bool maySignIn(const AccessTokenRecord& token, const DeviceRecord& device) {
  switch (token.scope) {
    case TokenScope::Account:
      return true;
    case TokenScope::Viewer:
      return token.deviceId == device.deviceId || device.role == kRoleHost;
    case TokenScope::Host:
      return token.deviceId == device.deviceId;
    case TokenScope::HostClaim:
      return false;
  }
  return false;
}

}  // namespace quorvex::relay::access_rules
