#include "relay/access_rules.hpp"

#include "common/protocol/messages/rest_messages.hpp"

namespace quorvex::relay::access_rules {

using protocol::rest::kRoleHost;

bool mayActForAccount(const AccessTokenRecord& token) {
  return token.scope == TokenScope::Account || token.scope == TokenScope::Viewer;
}

TokenScope scopeForRole(const std::string& role) { return role == kRoleHost ? TokenScope::Host : TokenScope::Viewer; }

bool mayRegister(const AccessTokenRecord& token, const std::string& role, const std::string& keyFingerprint,
                 const DeviceRecord* boundDevice) {
  switch (token.scope) {
    case TokenScope::Account:
    case TokenScope::Viewer:
      return true;
    case TokenScope::HostClaim:
      return role == kRoleHost;
    case TokenScope::Host:
      return role == kRoleHost && boundDevice != nullptr && boundDevice->role == kRoleHost &&
             boundDevice->keyFingerprint == keyFingerprint;
  }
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
