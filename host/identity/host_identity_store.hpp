#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/bytes.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/protocol/result.hpp"
#include "host/identity/daemon_lock.hpp"
#include "common/protocol/hardware_identity.hpp"
#include "host/identity/host_persisted_state.hpp"
#include "host/identity/host_state_writer.hpp"
#include "host/identity/pin_verify_outcome.hpp"
#include "common/protocol/relay_endpoints.hpp"
#include "host/identity/runtime_status_file.hpp"

namespace quorvex::host {

enum class StoreMode {
  normal,
  readOnly,  // loads, migrates and generates in memory; never writes a state file
  selfTest,  // never reads or writes a file
};

struct HostIdentityStoreOptions {
  std::filesystem::path configDir;
  StoreMode mode = StoreMode::normal;
  std::shared_ptr<const HardwareIdentity> hardware;
  RelayEndpoints defaultEndpoints;
  std::function<std::optional<std::string>()> computerName;
  std::function<std::int64_t()> nowSeconds;  // Unix seconds; the system clock when unset
};

// Parameters of one PIN proof.
struct PinChallenge {
  std::string saltBase64;
  std::string nonceBase64;
  std::int64_t iterations = 0;
};

// The host's single owner of its persisted state and secrets, its identity key, its PIN
// verifier and lockout, and the agent's runtime status and lock. Thread-safe: state is
// read and changed under one lock, and files are written after it is released.
class HostIdentityStore {
 public:
  static constexpr std::int64_t pbkdf2Iterations = kPinIterationsDefault;

  // Options for this user and machine: ~/.config/halvern-quorvex, the Linux hardware identity.
  static HostIdentityStoreOptions systemOptions(StoreMode mode);

  explicit HostIdentityStore(HostIdentityStoreOptions options);
  HostIdentityStore(const HostIdentityStore&) = delete;
  HostIdentityStore& operator=(const HostIdentityStore&) = delete;

  // --- persisted state ---
  HostPersistedState state() const;
  void update(const std::function<void(HostPersistedState&)>& mutation);

  bool isHeadlessSelfTest() const { return options_.mode == StoreMode::selfTest; }
  const std::filesystem::path& configDir() const { return options_.configDir; }
  std::filesystem::path stateFilePath() const { return writer_.stateFilePath(); }
  std::filesystem::path sealedFilePath() const { return writer_.sealedFilePath(); }

  // --- identity key ---
  Result<Bytes> privateKey() const;
  Result<std::string> publicKeyBase64() const;
  Result<std::string> publicKeyFingerprintHex() const;
  Result<std::string> signUtf8(std::string_view text) const;
  static bool verifyEd25519Signature(std::string_view publicKeyBase64, std::optional<std::string_view> expectedFingerprint,
                                     std::string_view message, std::string_view signatureBase64);
  static std::string extractCanonicalDtlsFp(std::string_view sdp);

  // --- PIN ---
  Result<Done> configureSixDigitPin(std::string_view pin);
  std::optional<PinChallenge> makePinChallenge() const;
  PinVerifyOutcome verifyScramV2PinResponse(std::string_view nonce, std::string_view sessionId,
                                            std::string_view viewerDtlsFingerprint, std::string_view hostDtlsFingerprint,
                                            std::string_view proof);
  std::int64_t pinLockoutRemainingSeconds(std::int64_t now) const;
  static std::optional<Bytes> derivePinKey(std::string_view pin, const Bytes& salt, std::int64_t iterations);

  // --- agent lock and runtime status ---
  bool acquireSingleDaemonLock();
  int daemonLockFd() const { return daemonLock_.daemonLockFd(); }
  void writeRuntimeStatus(bool running, const std::string& statusText, bool isRemoteActive) const;
  LiveRuntimeStatus readLiveRuntimeStatus() const;
  bool stopLiveDaemonSafely() const;
  static bool isQuorvexHostProcess(pid_t pid);

 private:
  std::int64_t now() const;
  PinVerifyOutcome recordFailedPinAttempt(std::int64_t now);

  HostIdentityStoreOptions options_;
  HostStateWriter writer_;
  RuntimeStatusFile runtimeStatus_;
  DaemonLock daemonLock_;

  mutable std::mutex lock_;
  HostPersistedState state_;
  std::uint64_t generation_ = 0;  // bumped under lock_ by every change, so older copies never land last
};

}  // namespace quorvex::host
