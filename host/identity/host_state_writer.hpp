#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/protocol/hardware_identity.hpp"
#include "host/identity/hardware_vault.hpp"
#include "host/identity/host_persisted_state.hpp"

namespace quorvex::host {

enum class PersistResult { written, skipped, sealFailed, stateWriteFailed };

// Writes the state as two files: secrets sealed to the machine, the rest as JSON with the
// secrets blanked. The sealed file goes first; if it fails the state file is not touched,
// so secrets never reach the JSON file in the clear.
class HostStateWriter {
 public:
  HostStateWriter(std::filesystem::path configDir, std::shared_ptr<const HardwareIdentity> hardware, bool writesFiles);

  const std::filesystem::path& stateFilePath() const { return stateFile_; }
  const std::filesystem::path& sealedFilePath() const { return sealedFile_; }
  const HardwareVault& vault() const { return vault_; }

  // Persists copies in the order of their generation: a copy older than one already
  // written is dropped, so concurrent updates never leave stale state on disk.
  PersistResult persist(const HostPersistedState& copy, std::uint64_t generation);

  static PersistResult persist(const HostPersistedState& state, const std::filesystem::path& configDir,
                               const std::filesystem::path& stateFile, const std::filesystem::path& sealedFile,
                               bool isHeadlessSelfTest, const HardwareVault& vault);

 private:
  std::filesystem::path configDir_;
  std::filesystem::path stateFile_;
  std::filesystem::path sealedFile_;
  std::shared_ptr<const HardwareIdentity> hardware_;
  HardwareVault vault_;
  bool writesFiles_;

  std::mutex writerLock_;
  std::uint64_t lastWrittenGeneration_ = 0;
};

}  // namespace quorvex::host
