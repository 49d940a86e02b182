/*
 * Rewrites the saved relay addresses in a single store update, and skips that update when nothing
 * differs.
 */
#include "host_relay_setting.hpp"

#include "common/protocol/relay_endpoints.hpp"

namespace quorvex::host {

bool keepHostRelayUrl(HostIdentityStore& store, const std::string& relayUrl) {
  // With the same REST base but another socket address, the update still runs and returns true,
  // yet keeps the account link.
  if (store.state().serverHttpBase == relayUrl && store.state().serverWsUrl == signalingUrlFor(relayUrl)) return false;
  store.update([&relayUrl](HostPersistedState& state) {
    if (state.serverHttpBase != relayUrl) {
      state.accessToken.reset();
      state.accountId.reset();
      state.displayName.reset();
      state.deviceId.reset();
    }
    state.serverHttpBase = relayUrl;
    state.serverWsUrl = signalingUrlFor(relayUrl);
  });
  return true;
}

}  // namespace quorvex::host
