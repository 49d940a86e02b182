/*
 * Stores text preferences through QSettings and pushes each change to disk at once. write and an
 * effective remove both end in persist, which prepares the folder, syncs and then narrows the
 * file's permissions, in that order.
 */
#include "settings_preference_store.hpp"

#include <sys/stat.h>

#include <QSettings>

#include "common/protocol/atomic_file.hpp"

namespace quorvex::viewer {

SettingsPreferenceStore::SettingsPreferenceStore(std::filesystem::path file)
    : file_(std::move(file)),
      settings_(std::make_unique<QSettings>(QString::fromStdString(file_.string()), QSettings::IniFormat)) {}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

std::filesystem::path SettingsPreferenceStore::defaultFile(const std::filesystem::path& configDirectory) {
  return configDirectory / "viewer-preferences.ini";
}

std::optional<std::string> SettingsPreferenceStore::read(const std::string& key) const {
  const QVariant value = settings_->value(QString::fromStdString(key));
  // An invalid value means the key is missing. A key stored with empty text gives an empty string
  // instead, so callers that treat the two alike must check.
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void SettingsPreferenceStore::write(const std::string& key, const std::string& value) {
  settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
  persist();
}

void SettingsPreferenceStore::remove(const std::string& key) {
  // Removing an absent key returns here, without touching the disk.
  if (!settings_->contains(QString::fromStdString(key))) return;
  settings_->remove(QString::fromStdString(key));
  persist();
}

void SettingsPreferenceStore::persist() {
  const auto directory = file_.parent_path();
  std::error_code error;
  // The folder must exist before the sync, or QSettings would create it with its own choice of
  // permissions. A bare file name has no parent to prepare.
  if (!directory.empty() && !std::filesystem::exists(directory, error)) ensurePrivateDirectory(directory);
  settings_->sync();
  // QSettings creates files with the process umask; every file of ours is private.
  ::chmod(file_.c_str(), 0600);
}

}  // namespace quorvex::viewer
