#pragma once

#include <string>

#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// What a bearer token may do, in one place.
//  - Account (a password or browser sign-in, and tokens from before device binding): what a
//    viewer may do; while the sign-in is fresh it may add one device, which binds it.
//  - Viewer (bound to a viewer): everything of its account: the device list, pairing codes,
//    connection requests for itself, approving the requests of other devices, adding a host
//    (as a pairing code does: hosts approve nothing), removing devices or the account; the
//    signaling socket of its own device, and of the account's hosts (a host handed this token
//    by its viewer keeps working). Never adding a viewer: a stolen viewer token must not
//    make the second device that approves its own requests.
//  - Host (bound to a host): registering its own key again, removing its own device, and
//    the signaling socket of its own device. Nothing else.
//  - HostClaim (a pairing claim not yet used): registering one host, which binds it.
namespace access_rules {

// Approving, pairing codes, the device list, connection requests, removing the account.
bool mayActForAccount(const AccessTokenRecord& token);

// The scope a device of `role` gives the tokens bound to it.
TokenScope scopeForRole(const std::string& role);

// One registration as the rules see it.
struct RegistrationAsk {
  std::string role;
  std::string keyFingerprint;
  // The account already has this key in this role: registering it again adds no device.
  bool alreadyRegistered = false;
  std::int64_t now = 0;
};

// Registration of a key as a device. `boundDevice` is the token's own device, when it has
// one. A host token may only register its own key again.
bool mayRegister(const AccessTokenRecord& token, const RegistrationAsk& ask, const DeviceRecord* boundDevice);

bool mayRemoveDevice(const AccessTokenRecord& token, const std::string& deviceId);

// Creating or reading a connection request on behalf of this viewer.
bool mayRequestFor(const AccessTokenRecord& token, const std::string& viewerDeviceId);

// Signing in `device`'s socket (the device already belongs to the token's account).
bool maySignIn(const AccessTokenRecord& token, const DeviceRecord& device);

}  // namespace access_rules
}  // namespace quorvex::relay
