#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/identity/host_persisted_state.hpp"
#include "common/protocol/relay_endpoints.hpp"

namespace quorvex::host {

// What a fresh state needs from the outside world.
struct FreshStateDefaults {
  RelayEndpoints endpoints;
  std::string deviceName;
  std::function<std::string()> newPrivateKeyBase64;
};

struct LoadedHostState {
  HostPersistedState state;
  bool needsPersist = false;
};

// Merges what the two files held into the state the store starts with, applying every
// migration: plain secrets move to the sealed file, a legacy verifier becomes a stored
// key, a salt without a key is dropped, a missing key is generated (dropping the device
// id) and a weak iteration count is raised. Without a usable state file the state is fresh.
LoadedHostState loadHostState(const std::optional<HostPersistedState>& loaded,
                              const std::optional<HostSealedSecrets>& sealed, const FreshStateDefaults& defaults);

}  // namespace quorvex::host
