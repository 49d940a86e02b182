/*
 * Encrypts the host's secrets into a file and reads them back, with a key rebuilt from the
 * machine's identifiers and the user id on both paths. The key is not stored, so a change in one
 * of those facts makes an existing file fail to open.
 */
#include "hardware_vault.hpp"

#include "common/protocol/aes_gcm.hpp"
#include "common/protocol/atomic_file.hpp"
#include "common/protocol/sealed_file_key.hpp"

namespace quorvex::host {

std::optional<Bytes> HardwareVault::deriveHardwareVaultKey() const {
  // The machine's missing facts have names of their own, so they still bind the file.
  const HardwareQuery machine = hardware_.query();
  // An unanswered query and an empty value both take the placeholder, so they lead to the same
  // key.
  const std::string uuid = machine.answered && !machine.platformUuid.empty() ? machine.platformUuid : "unknown-uuid";
  const std::string serial = machine.answered && !machine.serialNumber.empty() ? machine.serialNumber : "unknown-serial";
  return deriveSealedFileKey(kHostVaultKeyLabel, kHostVaultSalt,
                             {uuid, serial, std::to_string(hardware_.realUserId())});
}

bool HardwareVault::sealHardwareVault(const HostSealedSecrets& secrets, const std::filesystem::path& target) const {
  auto key = deriveHardwareVaultKey();
  if (!key) return false;
  Bytes plaintext = encodeHostSealedSecrets(secrets);
  const auto sealed = sealAes256Gcm(*key, plaintext, bytesOf(kHostSealedAad));
  // Wiped before the result is checked, so a failed encryption leaves neither key nor plaintext
  // behind.
  wipe(*key);
  wipe(plaintext);
  return sealed && writeFileAtomically(target, *sealed, 0600);
}

std::optional<HostSealedSecrets> HardwareVault::unsealHardwareVault(const std::filesystem::path& source) const {
  const auto sealed = readWholeFile(source);
  if (!sealed || sealed->empty()) return std::nullopt;
  auto key = deriveHardwareVaultKey();
  if (!key) return std::nullopt;
  auto plaintext = openAes256Gcm(*key, *sealed, bytesOf(kHostSealedAad));
  wipe(*key);
  // A failed authentication ends here, before anything is decoded.
  if (!plaintext) return std::nullopt;
  auto secrets = decodeHostSealedSecrets(*plaintext);
  wipe(*plaintext);
  return secrets;
}

}  // namespace quorvex::host
