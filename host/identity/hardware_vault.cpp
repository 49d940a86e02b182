#include "hardware_vault.hpp"

#include "common/protocol/aes_gcm.hpp"
#include "common/protocol/atomic_file.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/vault_constants.hpp"

namespace quorvex::host {

Bytes HardwareVault::deriveHardwareVaultKey() const {
  std::string material(kHostVaultKeyLabel);
  material += hardware_.platformUuid();
  material += '|';
  material += hardware_.serialNumber();
  material += '|';
  material += std::to_string(hardware_.realUserId());
  Bytes inputKeyMaterial = bytesOf(material);
  wipe(material);
  auto key = hkdfSha256(inputKeyMaterial, bytesOf(kHostVaultSalt), bytesOf(kVaultKeyInfo), 32);
  wipe(inputKeyMaterial);
  return key.value_or(Bytes{});
}

bool HardwareVault::sealHardwareVault(const HostSealedSecrets& secrets, const std::filesystem::path& target) const {
  Bytes key = deriveHardwareVaultKey();
  Bytes plaintext = encodeHostSealedSecrets(secrets);
  const auto sealed = sealAes256Gcm(key, plaintext, bytesOf(kHostSealedAad));
  wipe(key);
  wipe(plaintext);
  return sealed && writeFileAtomically(target, *sealed, 0600);
}

std::optional<HostSealedSecrets> HardwareVault::unsealHardwareVault(const std::filesystem::path& source) const {
  const auto sealed = readWholeFile(source);
  if (!sealed || sealed->empty()) return std::nullopt;
  Bytes key = deriveHardwareVaultKey();
  auto plaintext = openAes256Gcm(key, *sealed, bytesOf(kHostSealedAad));
  wipe(key);
  if (!plaintext) return std::nullopt;
  auto secrets = decodeHostSealedSecrets(*plaintext);
  wipe(*plaintext);
  return secrets;
}

}  // namespace quorvex::host
