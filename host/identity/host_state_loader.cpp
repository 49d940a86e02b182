/*
 * Builds the state the host starts with from the decoded state file and the decoded secrets,
 * either of which may be absent. Each secret is taken from the state file first and from the
 * sealed file second. The PIN fields are then migrated and tidied, and a missing private key is
 * generated last. needsPersist tells the caller that the result differs from what should be on
 * disk.
 */
#include "host_state_loader.hpp"

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/pin_proof.hpp"

namespace quorvex::host {
namespace {

// Secrets that could be unsealed survive the loss of the state file. A new private key is made
// only when the sealed file offers none, since the conditional evaluates just one branch.
HostPersistedState freshState(const std::optional<HostSealedSecrets>& sealed, const FreshStateDefaults& defaults) {
  HostPersistedState state;
  state.serverHttpBase = defaults.endpoints.serverHttpBase;
  state.serverWsUrl = defaults.endpoints.serverWsUrl;
  if (sealed) state.accessToken = sealed->accessToken;
  state.deviceName = defaults.deviceName;
  state.privateKeyRawBase64 =
      sealed && !sealed->privateKeyRawBase64.empty() ? sealed->privateKeyRawBase64 : defaults.newPrivateKeyBase64();
  if (sealed) state.pinStoredKeyBase64 = sealed->pinStoredKeyBase64;
  state.pinIterations = kPinIterationsDefault;
  state.failedPinAttempts = 0;
  state.pinLockoutUntilEpoch = 0;
  return state;
}

}  // namespace

LoadedHostState loadHostState(const std::optional<HostPersistedState>& loaded,
                              const std::optional<HostSealedSecrets>& sealed, const FreshStateDefaults& defaults) {
  if (!loaded) return {freshState(sealed, defaults), true};

  LoadedHostState result{*loaded, false};
  HostPersistedState& state = result.state;

  // A secret found in the state file is kept and moved into the sealed file by the persist.
  if (!state.privateKeyRawBase64.empty()) {
    result.needsPersist = true;
  } else if (sealed && !sealed->privateKeyRawBase64.empty()) {
    state.privateKeyRawBase64 = sealed->privateKeyRawBase64;
  }

  if (hasText(state.accessToken)) {
    result.needsPersist = true;
  } else if (sealed && hasText(sealed->accessToken)) {
    state.accessToken = sealed->accessToken;
  }

  if (hasText(state.pinStoredKeyBase64)) {
    result.needsPersist = true;
  } else if (sealed && hasText(sealed->pinStoredKeyBase64)) {
    state.pinStoredKeyBase64 = sealed->pinStoredKeyBase64;
  } else if (state.pinVerifierBase64) {
    // Only a verifier that decodes to exactly kPinKeyBytes can be turned into a stored key.
    // Otherwise no key results, and the salt is dropped further down.
    const auto verifier = decodeBase64(*state.pinVerifierBase64);
    if (verifier && verifier->size() == kPinKeyBytes) {
      state.pinStoredKeyBase64 = encodeBase64(pinStoredKey(*verifier));
      state.pinVerifierBase64.reset();
      result.needsPersist = true;
    }
  }

  // Covers a stored key that came from either file; the migration above has already cleared the
  // verifier itself.
  if (hasText(state.pinStoredKeyBase64) && state.pinVerifierBase64) {
    state.pinVerifierBase64.reset();
    result.needsPersist = true;
  }

  // Must follow the verifier migration, which may just have produced the stored key. Run earlier,
  // this would throw away the salt that key needs.
  if (!hasText(state.pinStoredKeyBase64) && state.pinSaltBase64) {
    state.pinSaltBase64.reset();
    result.needsPersist = true;
  }

  // Reached with an empty key only when neither file supplied one.
  if (state.privateKeyRawBase64.empty()) {
    state.privateKeyRawBase64 = defaults.newPrivateKeyBase64();
    state.deviceId.reset();
    result.needsPersist = true;
  }

  if (state.pinIterations < kPinIterationsMinimum) {
    state.pinIterations = kPinIterationsDefault;
    result.needsPersist = true;
  }
  return result;
}

}  // namespace quorvex::host
