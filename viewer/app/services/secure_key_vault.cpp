/*
 * Decides where the viewer keeps its files and puts two stores behind one secret interface: a
 * sealed store that is asked first, and the plain preferences as a fallback. Reads move a fallback
 * value into the sealed store, and writes and removals clear the plain copy too, so both stores
 * have to be changed through this class to stay in step.
 */
#include "secure_key_vault.hpp"

#include <QDir>
#include <cstdlib>

#include "common/protocol/vault_constants.hpp"
#include "viewer/app/services/desktop_hardware_vault.hpp"

namespace quorvex::viewer {
namespace {

// An empty variable counts as unset. The text is copied because a later change of the environment
// may invalidate the pointer from getenv.
std::optional<std::string> environmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

bool runningUnderTestRunner() { return environmentText(kTestRunnerVariable).has_value(); }

ViewerLocations ViewerLocations::fromProcessEnvironment() {
  const auto home = environmentText("HOME");
  ViewerLocations locations;
  locations.configDirectory =
      std::filesystem::path(home ? *home : QDir::tempPath().toStdString()) / std::string(kConfigDirName);
  locations.homeText = home.value_or(environmentText("USERPROFILE").value_or(""));
  return locations;
}

ViewerLocations ViewerLocations::forHome(const std::filesystem::path& home) {
  return ViewerLocations{home / std::string(kConfigDirName), home.string()};
}

SecureKeyVault::SecureKeyVault(std::shared_ptr<SecretStore> sealed, std::shared_ptr<PreferenceStore> preferences)
    : sealed_(std::move(sealed)), preferences_(std::move(preferences)) {}

std::shared_ptr<SecureKeyVault> SecureKeyVault::open(const ViewerLocations& locations,
                                                     std::shared_ptr<const HardwareIdentity> hardware,
                                                     std::shared_ptr<PreferenceStore> preferences) {
  std::shared_ptr<SecretStore> sealed;
  if (runningUnderTestRunner()) {
    // This store starts empty, so a test run finds a secret if preferences hold it or the run
    // wrote it itself.
    sealed = std::make_shared<MemorySecretStore>();
  } else {
    sealed = std::make_shared<DesktopHardwareVault>(locations.configDirectory / std::string(kViewerSealedFileName),
                                                    std::move(hardware), locations.homeText);
  }
  return std::make_shared<SecureKeyVault>(std::move(sealed), std::move(preferences));
}

std::optional<std::string> SecureKeyVault::read(const std::string& key) {
  if (auto value = sealed_->read(key)) return value;
  auto legacy = preferences_->read(key);
  if (!legacy || legacy->empty()) return std::nullopt;
  // A secret left in plain preferences moves into the sealed file; it stays where it was
  // only if the move failed, so that nothing is lost.
  if (sealed_->write(key, *legacy).ok()) preferences_->remove(key);
  return legacy;
}

Result<Done> SecureKeyVault::write(const std::string& key, const std::string& value) {
  auto written = sealed_->write(key, value);
  // On failure the preferences are left untouched, so a value still waiting there remains
  // readable.
  if (!written) return written;
  preferences_->remove(key);
  return Done{};
}

Result<Done> SecureKeyVault::remove(const std::string& key) {
  // The plain copy has to go as well: if it stayed, the next read would find it and move it back
  // into the sealed store, undoing the removal. The result reports the sealed store's part.
  preferences_->remove(key);
  return sealed_->remove(key);
}

}  // namespace quorvex::viewer
