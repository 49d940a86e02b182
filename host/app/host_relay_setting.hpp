#pragma once

#include <string>

#include "host/identity/host_identity_store.hpp"

namespace quorvex::host {

// Keeps `relayUrl` (a normalized REST base) as this host's relay, with the signaling socket
// derived from it. A link to an account belongs to the relay that made it, so a different
// relay drops the account, its token and the device id (the PIN, key and name stay).
// Answers whether the relay changed.
bool keepHostRelayUrl(HostIdentityStore& store, const std::string& relayUrl);

}  // namespace quorvex::host
