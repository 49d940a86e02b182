#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/protocol/bytes.hpp"
#include "common/protocol/pin_proof.hpp"

namespace quorvex::host {

// A stored text that is present and not empty.
inline bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Everything the host remembers between runs. Copied by value; the store owns the live copy.
// Field order is the key order of the JSON encoding.
struct HostPersistedState {
  std::string serverHttpBase;
  std::string serverWsUrl;
  std::optional<std::string> accessToken;  // sealed; never in the state file
  std::optional<std::string> accountId;
  std::optional<std::string> displayName;
  std::optional<std::string> deviceId;
  std::string deviceName;
  std::string privateKeyRawBase64;  // sealed; "" in the state file
  std::optional<std::string> pinSaltBase64;
  std::optional<std::string> pinVerifierBase64;   // legacy, read for migration only
  std::optional<std::string> pinStoredKeyBase64;  // sealed; never in the state file
  std::int64_t pinIterations = kPinIterationsDefault;
  std::optional<std::int64_t> failedPinAttempts;
  std::optional<std::int64_t> pinLockoutUntilEpoch;

  bool hasPinConfigured() const;

  friend bool operator==(const HostPersistedState&, const HostPersistedState&) = default;
};

// The plaintext of the sealed secrets file.
struct HostSealedSecrets {
  std::string privateKeyRawBase64;
  std::optional<std::string> accessToken;
  std::optional<std::string> pinStoredKeyBase64;

  friend bool operator==(const HostSealedSecrets&, const HostSealedSecrets&) = default;
};

// JSON with the fields in declaration order and absent optionals left out.
Bytes encodeHostPersistedState(const HostPersistedState& state);

// Nothing unless the text is a JSON object with every required key of the right type
// (an optional key may be missing or null, but not of another type).
std::optional<HostPersistedState> decodeHostPersistedState(const Bytes& json);

Bytes encodeHostSealedSecrets(const HostSealedSecrets& secrets);
std::optional<HostSealedSecrets> decodeHostSealedSecrets(const Bytes& json);

}  // namespace quorvex::host
