/*
 * Keeps named secrets in one sealed file. Each operation takes the lock, opens the whole file into
 * a map, and, if it changes something, seals the whole map again and replaces the file. The key is
 * derived on first use from the machine and home texts and then kept for the object's lifetime.
 * Reading also records whether a file was present but could not be opened, which the writing step
 * uses to decide whether it may be replaced.
 */
#include "desktop_hardware_vault.hpp"

#include <nlohmann/json.hpp>

#include "common/protocol/aes_gcm.hpp"
#include "common/protocol/atomic_file.hpp"
#include "common/protocol/sealed_file_key.hpp"

namespace quorvex::viewer {
namespace {

constexpr const char* kErrorDomain = "Quorvex";
constexpr int kVaultWriteFailed = 1101;

// A member that is not a text is kept as its JSON form: 42 is read as "42" and goes back as a text
// at the next write.
std::string memberText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DesktopHardwareVault::DesktopHardwareVault(std::filesystem::path file, std::shared_ptr<const HardwareIdentity> hardware,
                                           std::string homeText)
    : file_(std::move(file)), hardware_(std::move(hardware)), homeText_(std::move(homeText)) {}

// One of the two facts is enough: UUID "abc" without a serial gives "abc|".
std::string vaultHardwareText(const HardwareQuery& query) {
  if (!query.answered || (query.platformUuid.empty() && query.serialNumber.empty())) {
    return std::string(kHardwareFallbackText);
  }
  return query.platformUuid + "|" + query.serialNumber;
}

std::optional<Bytes> DesktopHardwareVault::deriveKey(std::string_view hardwareText, std::string_view homeText) {
  return deriveSealedFileKey(kViewerVaultKeyLabel, kViewerVaultSalt, {hardwareText, homeText});
}

const Bytes* DesktopHardwareVault::hardwareKey() {
  // The outcome is remembered even when it is a failure. A query that failed once therefore leaves
  // this object on the fallback key, with hardwareQueryFailed_ set, until it is destroyed.
  if (!keyDerived_) {
    const HardwareQuery query = hardware_->query();
    hardwareQueryFailed_ = !query.answered;
    key_ = deriveKey(vaultHardwareText(query), homeText_);
    keyDerived_ = true;
  }
  return key_ ? &*key_ : nullptr;
}

DesktopHardwareVault::LoadedMap DesktopHardwareVault::readMapUnlocked() {
  LoadedMap loaded;
  std::error_code error;
  if (!std::filesystem::exists(file_, error)) return loaded;
  const auto sealed = readWholeFile(file_);
  if (!sealed || sealed->size() < kMinimumSealedFileBytes) return loaded;
  // Assumed unreadable until the contents have been decrypted and parsed as an object, so each
  // early return below leaves the mark set.
  loaded.unreadableFile = true;
  const Bytes* key = hardwareKey();
  if (key == nullptr) return loaded;
  auto plaintext = openAes256Gcm(*key, *sealed, bytesOf(kViewerSealedAad));
  if (!plaintext) return loaded;
  const auto object = nlohmann::json::parse(plaintext->begin(), plaintext->end(), nullptr, false);
  wipe(*plaintext);
  if (!object.is_object()) return loaded;
  loaded.unreadableFile = false;
  for (const auto& [name, value] : object.items()) loaded.values[name] = memberText(value);
  return loaded;
}

Result<Done> DesktopHardwareVault::writeMapUnlocked(const LoadedMap& loaded) {
  // A file our key could not open only because this process failed to ask the machine may
  // still be readable by the next process; keep it rather than lose what it holds.
  const Bytes* key = hardwareKey();
  if (key == nullptr) return Error{kErrorDomain, kVaultWriteFailed, "Cannot derive the vault key"};
  // If the machine did answer, an unreadable file is not kept: the write goes ahead and replaces
  // it with the new map.
  if (loaded.unreadableFile && hardwareQueryFailed_) {
    return Error{kErrorDomain, kVaultWriteFailed, "Sealed secrets left untouched: the machine identity is unavailable"};
  }
  const auto directory = file_.parent_path();
  std::error_code error;
  // A bare file name has an empty parent path and needs no folder.
  if (!directory.empty() && !std::filesystem::exists(directory, error)) {
    ensurePrivateDirectory(directory);
    if (!std::filesystem::is_directory(directory, error)) {
      return Error{kErrorDomain, kVaultWriteFailed, "Cannot create the configuration folder"};
    }
  }
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : loaded.values) object[name] = value;
  std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Bytes plaintext = bytesOf(text);
  wipe(text);
  auto sealed = sealAes256Gcm(*key, plaintext, bytesOf(kViewerSealedAad));
  wipe(plaintext);
  if (!sealed) return Error{kErrorDomain, kVaultWriteFailed, "Cannot seal the viewer secrets"};
  if (!writeFileAtomically(file_, *sealed, 0600)) {
    return Error{kErrorDomain, kVaultWriteFailed, "Cannot write the sealed viewer secrets"};
  }
  return Done{};
}

std::optional<std::string> DesktopHardwareVault::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  LoadedMap loaded = readMapUnlocked();
  auto found = loaded.values.find(key);
  // An empty stored value reads as absent, although it stays in the file.
  if (found == loaded.values.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

Result<Done> DesktopHardwareVault::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  LoadedMap loaded = readMapUnlocked();
  loaded.values[key] = value;
  return writeMapUnlocked(loaded);
}

Result<Done> DesktopHardwareVault::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  LoadedMap loaded = readMapUnlocked();
  // Nothing was erased, so the file stays as it is; this also covers a file that could not be
  // opened, whose map is empty.
  if (loaded.values.erase(key) == 0) return Done{};
  return writeMapUnlocked(loaded);
}

}  // namespace quorvex::viewer
