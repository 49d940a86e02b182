/*
 * Saves the host state as a sealed secrets file and a plain JSON file. The member persist() takes
 * a lock and filters by generation, then hands over to the static overload, which does the writing
 * and can be used without a writer object.
 */
#include "host_state_writer.hpp"

#include "common/protocol/atomic_file.hpp"

namespace quorvex::host {

// vault_ is built from *hardware_, so the pointer must not be null and hardware_ must stay
// declared before vault_: members are initialised in declaration order.
HostStateWriter::HostStateWriter(std::filesystem::path configDir, std::shared_ptr<const HardwareIdentity> hardware,
                                 bool writesFiles)
    : configDir_(std::move(configDir)),
      stateFile_(configDir_ / "host-state.json"),
      sealedFile_(configDir_ / "host-secrets.sealed"),
      hardware_(std::move(hardware)),
      vault_(*hardware_),
      writesFiles_(writesFiles) {}

PersistResult HostStateWriter::persist(const HostPersistedState& copy, std::uint64_t generation) {
  if (!writesFiles_) return PersistResult::skipped;
  std::lock_guard<std::mutex> writing(writerLock_);
  // After generation 7, a copy numbered 6 is skipped, while 7 itself may be written again, for
  // instance as a retry. The lock is held through both file writes, so two calls cannot mix their
  // files.
  if (generation < lastWrittenGeneration_) return PersistResult::skipped;
  lastWrittenGeneration_ = generation;
  return persist(copy, configDir_, stateFile_, sealedFile_, false, vault_);
}

// Takes no lock and knows no generations; callers that may overlap must go through the member
// overload.
PersistResult HostStateWriter::persist(const HostPersistedState& state, const std::filesystem::path& configDir,
                                       const std::filesystem::path& stateFile, const std::filesystem::path& sealedFile,
                                       bool isHeadlessSelfTest, const HardwareVault& vault) {
  if (isHeadlessSelfTest) return PersistResult::skipped;
  ensurePrivateDirectory(configDir);

  HostSealedSecrets secrets;
  secrets.privateKeyRawBase64 = state.privateKeyRawBase64;
  if (hasText(state.accessToken)) secrets.accessToken = state.accessToken;
  if (hasText(state.pinStoredKeyBase64)) secrets.pinStoredKeyBase64 = state.pinStoredKeyBase64;
  const bool sealed = vault.sealHardwareVault(secrets, sealedFile);
  // Done before the result is examined, so the copies are wiped on the failure path too.
  wipe(secrets.privateKeyRawBase64);
  if (secrets.accessToken) wipe(*secrets.accessToken);
  if (secrets.pinStoredKeyBase64) wipe(*secrets.pinStoredKeyBase64);
  if (!sealed) return PersistResult::sealFailed;

  HostPersistedState publicPart = state;
  publicPart.pinVerifierBase64.reset();
  publicPart.privateKeyRawBase64.clear();
  publicPart.accessToken.reset();
  publicPart.pinStoredKeyBase64.reset();
  // Mode 0600 lets only the owner read or write the file.
  return writeFileAtomically(stateFile, encodeHostPersistedState(publicPart), 0600) ? PersistResult::written
                                                                                     : PersistResult::stateWriteFailed;
}

}  // namespace quorvex::host
