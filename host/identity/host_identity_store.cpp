/*
 * Holds the host's state in memory and keeps its files in step. The constructor fills state_ from
 * the sealed file and the state file, or with generated values in self-test mode; later changes go
 * through update, which edits under lock_ and hands a numbered copy to the writer after unlocking.
 * The key methods fetch the seed through privateKey and wipe it after use. For the PIN,
 * configureSixDigitPin stores a verifier, makePinChallenge gives out the salt and a nonce, and
 * verifyScramV2PinResponse checks the proof and records the outcome.
 */
#include "host_identity_store.hpp"

#include <unistd.h>

#include <QChar>
#include <QList>
#include <algorithm>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <pwd.h>

#include "common/protocol/atomic_file.hpp"
#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/protocol/secure_random.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unicode_text.hpp"
#include "common/protocol/unix_time.hpp"
#include "common/protocol/vault_constants.hpp"
#include "host/identity/computer_name.hpp"
#include "host/identity/host_process.hpp"
#include "host/identity/host_state_loader.hpp"
#include "common/protocol/platform/linux_hardware_identity.hpp"

namespace quorvex::host {
namespace {

constexpr std::string_view kErrorDomain = "QuorvexHost";
constexpr std::string_view kSelfTestDeviceName = "SelfTest Linux PC";
constexpr std::string_view kFallbackDeviceName = "My Linux PC";
constexpr std::int64_t kUnusableVerifierLockoutSeconds = 60;

Error invalidKeyError() { return Error{std::string(kErrorDomain), 1001, "Invalid Ed25519 key"}; }
Error invalidPinError() { return Error{std::string(kErrorDomain), 1002, "보안 PIN은 숫자 6자리여야 합니다."}; }
Error keySizeError() { return Error{"OpenSSL", 1, "Ed25519 private key must be 32 bytes"}; }

// The raw seed is wiped here, but the returned text carries the same secret, so treat it as one.
std::string newPrivateKeyBase64() {
  Bytes seed = generateEd25519Seed();
  std::string text = encodeBase64(seed);
  wipe(seed);
  return text;
}

// An unset or empty HOME falls through to the user database, and a missing entry there to the
// working directory.
std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return std::filesystem::current_path();
}

// Six characters after trimming, each of a Unicode number category (any script's digits count).
bool isSixDigitPin(std::string_view trimmed) {
  const QString pin = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
  const QList<uint> codePoints = pin.toUcs4();
  // Counts code points, not bytes or UTF-16 units. The length check catches malformed input: a
  // lone bad byte is decoded as U+FFFD, which takes three bytes when encoded again.
  if (codePoints.size() != 6 || pin.toUtf8().size() != static_cast<qsizetype>(trimmed.size())) return false;
  for (uint codePoint : codePoints) {
    if (!QChar::isNumber(static_cast<char32_t>(codePoint))) return false;
  }
  return true;
}

}  // namespace

// nowSeconds stays unset, so now() uses the system clock.
HostIdentityStoreOptions HostIdentityStore::systemOptions(StoreMode mode) {
  HostIdentityStoreOptions options;
  options.configDir = homeDirectory() / std::string(kConfigDirName);
  options.mode = mode;
  options.hardware = std::make_shared<LinuxHardwareIdentity>();
  options.defaultEndpoints = defaultRelayEndpoints(processEnvironment);
  options.computerName = localizedComputerName;
  return options;
}

// options is moved from first, so the other members must read options_, which works because
// options_ is declared before them.
HostIdentityStore::HostIdentityStore(HostIdentityStoreOptions options)
    : options_(std::move(options)),
      writer_(options_.configDir, options_.hardware, options_.mode == StoreMode::normal),
      runtimeStatus_(options_.configDir, options_.mode == StoreMode::selfTest),
      daemonLock_(options_.configDir, options_.mode == StoreMode::selfTest) {
  // Returns before the file reads below, with a new identity key for each store and no PIN set.
  if (options_.mode == StoreMode::selfTest) {
    state_.serverHttpBase = options_.defaultEndpoints.serverHttpBase;
    state_.serverWsUrl = options_.defaultEndpoints.serverWsUrl;
    state_.deviceName = std::string(kSelfTestDeviceName);
    state_.privateKeyRawBase64 = newPrivateKeyBase64();
    state_.pinIterations = pbkdf2Iterations;
    state_.failedPinAttempts = 0;
    state_.pinLockoutUntilEpoch = 0;
    return;
  }

  // A file that is missing or cannot be decoded becomes nullopt, and loadHostState decides the
  // starting state from whatever remains.
  const auto sealed = writer_.vault().unsealHardwareVault(writer_.sealedFilePath());
  const auto stateBytes = readWholeFile(writer_.stateFilePath());
  const auto loaded = stateBytes ? decodeHostPersistedState(*stateBytes) : std::nullopt;

  FreshStateDefaults defaults;
  defaults.endpoints = options_.defaultEndpoints;
  const auto computerName = options_.computerName ? options_.computerName() : std::nullopt;
  // An empty computer name counts as no name.
  defaults.deviceName = computerName && !computerName->empty() ? *computerName : std::string(kFallbackDeviceName);
  defaults.newPrivateKeyBase64 = newPrivateKeyBase64;

  LoadedHostState start = loadHostState(loaded, sealed, defaults);
  state_ = std::move(start.state);
  // The loaded state is generation 1, so the first update writes generation 2. No lock is needed,
  // as no other thread can have the object yet.
  generation_ = 1;
  if (start.needsPersist) writer_.persist(state_, generation_);
}

std::int64_t HostIdentityStore::now() const {
  return options_.nowSeconds ? options_.nowSeconds() : unixSecondsNow();
}

// --- persisted state ---

HostPersistedState HostIdentityStore::state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

// The mutation runs with lock_ held, and the mutex is not recursive, so it must not call state(),
// update() or another method that locks.
void HostIdentityStore::update(const std::function<void(HostPersistedState&)>& mutation) {
  HostPersistedState copy;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    mutation(state_);
    // The copy and its number are taken under one lock, so they belong together. Two threads may
    // reach the writer in reverse order, say 6 before 5, and the number shows which copy is newer.
    copy = state_;
    generation = ++generation_;
  }
  writer_.persist(copy, generation);
}

// --- identity key ---

Result<Bytes> HostIdentityStore::privateKey() const {
  // Only the copy is made under the lock; decoding happens outside it. The caller owns the
  // returned seed and should wipe it. Text that is not Base64 gives the invalid key error, and a
  // wrong length gives the key size error.
  std::string text;
  {
    std::lock_guard<std::mutex> guard(lock_);
    text = state_.privateKeyRawBase64;
  }
  auto seed = decodeBase64(text);
  wipe(text);
  if (!seed) return invalidKeyError();
  if (seed->size() != kEd25519SeedBytes) {
    wipe(*seed);
    return keySizeError();
  }
  return std::move(*seed);
}

Result<std::string> HostIdentityStore::publicKeyBase64() const {
  auto seed = privateKey();
  if (!seed) return seed.error();
  // The seed is wiped before the result is checked, so the failure path does not leave it in
  // memory. The next two methods keep the same order.
  const auto publicKey = ed25519PublicKeyFromSeed(seed.value());
  wipe(seed.value());
  if (!publicKey) return keySizeError();
  return publicKeyText(*publicKey);
}

Result<std::string> HostIdentityStore::publicKeyFingerprintHex() const {
  auto seed = privateKey();
  if (!seed) return seed.error();
  const auto publicKey = ed25519PublicKeyFromSeed(seed.value());
  wipe(seed.value());
  if (!publicKey) return keySizeError();
  return keyFingerprintHex(*publicKey);
}

Result<std::string> HostIdentityStore::signUtf8(std::string_view text) const {
  auto seed = privateKey();
  if (!seed) return seed.error();
  const auto signature = ed25519Sign(seed.value(), text);
  wipe(seed.value());
  if (!signature) return keySizeError();
  return signatureText(*signature);
}

bool HostIdentityStore::verifyEd25519Signature(std::string_view publicKeyBase64,
                                               std::optional<std::string_view> expectedFingerprint,
                                               std::string_view message, std::string_view signatureBase64) {
  // The namespace must be spelled out: inside the class the bare name finds this method, which
  // would then call itself.
  return quorvex::verifyEd25519Signature(publicKeyBase64, expectedFingerprint, message, signatureBase64);
}

std::string HostIdentityStore::extractCanonicalDtlsFp(std::string_view sdp) {
  return quorvex::extractCanonicalDtlsFp(sdp, DtlsFingerprintReader::Host);
}

// --- PIN ---

std::optional<Bytes> HostIdentityStore::derivePinKey(std::string_view pin, const Bytes& salt, std::int64_t iterations) {
  return quorvex::derivePinKey(pin, salt, iterations);
}

// Replaces the PIN. The checks and the slow key derivation come before update, so lock_ is not
// held meanwhile and a rejected PIN changes nothing.
Result<Done> HostIdentityStore::configureSixDigitPin(std::string_view pin) {
  const std::string_view trimmed = trimUnicodeWhitespace(pin);
  if (!isSixDigitPin(trimmed)) return invalidPinError();

  Bytes salt = secureRandomBytes(kPinSaltBytes);
  auto saltedPinKey = derivePinKey(trimmed, salt, pbkdf2Iterations);
  if (!saltedPinKey) return invalidPinError();
  // What gets stored is a value computed from the salted key; the salted key itself is wiped and
  // not saved.
  std::string storedKey = encodeBase64(pinStoredKey(*saltedPinKey));
  wipe(*saltedPinKey);

  // One mutation sets salt, key and iteration count together, so no reader sees a new salt with an
  // old key. It also clears failures and lockout.
  update([&](HostPersistedState& state) {
    state.pinSaltBase64 = encodeBase64(salt);
    // Verification falls back to this older field when the stored key is unusable, so a leftover
    // value would belong to the previous PIN.
    state.pinVerifierBase64.reset();
    state.pinStoredKeyBase64 = storedKey;
    state.pinIterations = pbkdf2Iterations;
    state.failedPinAttempts = 0;
    state.pinLockoutUntilEpoch = 0;
  });
  wipe(storedKey);
  return Done{};
}

std::optional<PinChallenge> HostIdentityStore::makePinChallenge() const {
  PinChallenge challenge;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Either verifier form will do, but the salt is required; without them there is no PIN to
    // prove.
    if (!hasText(state_.pinSaltBase64) || !(hasText(state_.pinStoredKeyBase64) || hasText(state_.pinVerifierBase64))) {
      return std::nullopt;
    }
    challenge.saltBase64 = *state_.pinSaltBase64;
    // Keeps a damaged count from the file within the accepted range, both ends included.
    challenge.iterations = std::clamp(state_.pinIterations, kPinIterationsMinimum, kPinIterationsMaximum);
  }
  // The nonce is not remembered here: the caller must keep it and pass the same one to
  // verifyScramV2PinResponse.
  challenge.nonceBase64 = encodeBase64(secureRandomBytes(kPinNonceBytes));
  return challenge;
}

PinVerifyOutcome HostIdentityStore::verifyScramV2PinResponse(std::string_view nonce, std::string_view sessionId,
                                                             std::string_view viewerDtlsFingerprint,
                                                             std::string_view hostDtlsFingerprint,
                                                             std::string_view proof) {
  // Read once, so the lockout check and a new lockout use the same moment.
  const std::int64_t current = now();
  std::optional<std::string> storedKeyText;
  std::optional<std::string> verifierText;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::int64_t until = state_.pinLockoutUntilEpoch.value_or(0);
    // With until at 1030 and current at 1000 the answer is locked out for 30 seconds; at 1030
    // exactly the lockout is over. The proof is not looked at during a lockout.
    if (until > current) return PinVerifyOutcome::lockedOut(until - current);
    storedKeyText = state_.pinStoredKeyBase64;
    verifierText = state_.pinVerifierBase64;
  }

  // A damaged verifier never counts against the user, and never unlocks.
  std::optional<Bytes> serverKey;
  if (storedKeyText) {
    if (auto decoded = decodeBase64(*storedKeyText); decoded && decoded->size() == kPinKeyBytes) serverKey = decoded;
  }
  // The older verifier is used when the stored key is missing, undecodable or of the wrong length.
  // It is converted first, so the check below handles one form.
  if (!serverKey && verifierText) {
    if (auto decoded = decodeBase64(*verifierText); decoded && decoded->size() == kPinKeyBytes) {
      serverKey = pinStoredKey(*decoded);
    }
  }
  // Answers with a fixed 60 seconds and leaves state_ alone, so no failure is saved.
  if (!serverKey) return PinVerifyOutcome::failed(0, kUnusableVerifierLockoutSeconds);

  const auto proofBytes = decodeBase64(proof);
  // Missing fields or a malformed proof cost an attempt, just as a wrong PIN does.
  if (nonce.empty() || sessionId.empty() || viewerDtlsFingerprint.empty() || hostDtlsFingerprint.empty() ||
      !proofBytes || proofBytes->size() != kPinKeyBytes) {
    return recordFailedPinAttempt(current);
  }

  // The session, both DTLS fingerprints and the nonce go into the message, which ties the proof to
  // this one connection.
  const std::string message = pinProofMessage(sessionId, viewerDtlsFingerprint, hostDtlsFingerprint, nonce);
  const bool matches = pinProofMatches(*serverKey, message, *proofBytes);
  wipe(*serverKey);
  if (!matches) return recordFailedPinAttempt(current);

  // Success wipes out earlier failures, so the next wrong PIN counts as the first.
  update([](HostPersistedState& state) {
    state.failedPinAttempts = 0;
    state.pinLockoutUntilEpoch = 0;
  });
  return PinVerifyOutcome::unlocked();
}

// Call it without lock_ held, because update takes it. The mutation runs before update returns, so
// failureCount is set by the time the outcome is built.
PinVerifyOutcome HostIdentityStore::recordFailedPinAttempt(std::int64_t current) {
  std::int64_t failureCount = 0;
  update([&](HostPersistedState& state) {
    // A negative or absurd count can only come from a damaged file; count from zero then.
    const std::int64_t previous = std::max<std::int64_t>(0, state.failedPinAttempts.value_or(0));
    // Stops at the maximum, since adding one there would overflow. A stored -3 is treated as 0 and
    // becomes 1; a stored 2 becomes 3.
    failureCount = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    state.failedPinAttempts = failureCount;
    // Not every count brings a lockout; without one the old end time stays. A lockout of 30 at
    // time 1000 ends at 1030.
    if (const auto lockout = pinLockoutForFailureCount(failureCount)) state.pinLockoutUntilEpoch = current + *lockout;
  });
  return pinFailureOutcome(failureCount);
}

// Uses the same comparison as verifyScramV2PinResponse, but with the caller's clock reading in
// Unix seconds. An end time equal to current gives 0.
std::int64_t HostIdentityStore::pinLockoutRemainingSeconds(std::int64_t current) const {
  std::lock_guard<std::mutex> guard(lock_);
  const std::int64_t until = state_.pinLockoutUntilEpoch.value_or(0);
  return until > current ? until - current : 0;
}

// --- agent lock and runtime status ---

bool HostIdentityStore::acquireSingleDaemonLock() { return daemonLock_.acquireSingleDaemonLock(); }

void HostIdentityStore::writeRuntimeStatus(bool running, const std::string& statusText, bool isRemoteActive) const {
  runtimeStatus_.writeRuntimeStatus(running, statusText, isRemoteActive);
}

LiveRuntimeStatus HostIdentityStore::readLiveRuntimeStatus() const { return runtimeStatus_.readLiveRuntimeStatus(); }

bool HostIdentityStore::stopLiveDaemonSafely() const { return runtimeStatus_.stopLiveDaemonSafely(::getpid()); }

// Qualified for the same reason as the signature check above: the bare name would be this method.
bool HostIdentityStore::isQuorvexHostProcess(pid_t pid) { return quorvex::host::isQuorvexHostProcess(pid); }

}  // namespace quorvex::host
