#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/bytes.hpp"
#include "common/protocol/hardware_identity.hpp"
#include "viewer/app/services/secret_store.hpp"

namespace quorvex::viewer {

// The viewer's own key derivation and associated data; deliberately unlike the host's,
// so neither program can open the other's sealed file.
inline constexpr std::string_view kViewerVaultKeyLabel = "quorvex-viewer-desktop-vault|v1|";
inline constexpr std::string_view kViewerVaultSalt = "com.halvernstudio.quorvex.viewer-vault-key.v1";
inline constexpr std::string_view kViewerSealedAad = "com.halvernstudio.quorvex.viewer-sealed-secrets.v1";
inline constexpr std::string_view kViewerSealedFileName = "viewer-secrets.sealed";

inline constexpr std::string_view kHardwareFallbackText = "desktop-fallback";

// The machine's part of the viewer's vault key: "uuid|serial", or "desktop-fallback" when
// the query failed or found neither.
std::string vaultHardwareText(const HardwareQuery& query);

// Below this (nonce + tag + one byte) a file cannot hold a sealed map.
inline constexpr std::size_t kMinimumSealedFileBytes = 29;

// All secrets in one AES-256-GCM file (nonce | ciphertext | tag) whose plaintext is a JSON
// object of texts. The key comes from the machine's hardware identity and the user's home
// directory, so a copied file opens nowhere else. Every operation runs under one lock, so
// read-modify-write cycles never interleave within the process.
class DesktopHardwareVault final : public SecretStore {
 public:
  DesktopHardwareVault(std::filesystem::path file, std::shared_ptr<const HardwareIdentity> hardware,
                       std::string homeText);

  std::optional<std::string> read(const std::string& key) override;
  Result<Done> write(const std::string& key, const std::string& value) override;
  // Rewrites the file only when it held the key.
  Result<Done> remove(const std::string& key) override;

  const std::filesystem::path& file() const { return file_; }

  // The 32-byte vault key for a hardware text and home text; nothing when it cannot be derived.
  static std::optional<Bytes> deriveKey(std::string_view hardwareText, std::string_view homeText);

 private:
  struct LoadedMap {
    std::map<std::string, std::string> values;
    // A file was there but did not open with our key.
    bool unreadableFile = false;
  };

  LoadedMap readMapUnlocked();
  Result<Done> writeMapUnlocked(const LoadedMap& loaded);
  // Null when no key could be derived: then nothing is read from or written to the file.
  const Bytes* hardwareKey();

  std::filesystem::path file_;
  std::shared_ptr<const HardwareIdentity> hardware_;
  std::string homeText_;
  std::mutex mutex_;
  bool keyDerived_ = false;
  std::optional<Bytes> key_;
  bool hardwareQueryFailed_ = false;
};

}  // namespace quorvex::viewer
