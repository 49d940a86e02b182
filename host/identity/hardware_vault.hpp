#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/protocol/bytes.hpp"
#include "common/protocol/hardware_identity.hpp"
#include "host/identity/host_persisted_state.hpp"

namespace quorvex::host {

// Constants of the host's sealed file. Changing any of them makes existing files unreadable.
inline constexpr std::string_view kHostVaultKeyLabel = "quorvex-host-vault|v1|";
inline constexpr std::string_view kHostVaultSalt = "com.halvernstudio.quorvex.host-vault-key.v1";
inline constexpr std::string_view kHostSealedAad = "com.halvernstudio.quorvex.host-sealed-secrets.v1";

// Seals the host's secrets to this machine and user: AES-256-GCM under a key derived
// afresh from the hardware identity for every seal and unseal.
class HardwareVault {
 public:
  explicit HardwareVault(const HardwareIdentity& hardware) : hardware_(hardware) {}

  // Nothing when the key cannot be derived; then nothing is sealed or unsealed.
  std::optional<Bytes> deriveHardwareVaultKey() const;

  // Writes nonce | ciphertext | tag atomically with permissions 0600.
  bool sealHardwareVault(const HostSealedSecrets& secrets, const std::filesystem::path& target) const;

  // Nothing for a missing, empty, short, foreign, tampered or malformed file.
  std::optional<HostSealedSecrets> unsealHardwareVault(const std::filesystem::path& source) const;

 private:
  const HardwareIdentity& hardware_;
};

}  // namespace quorvex::host
