#pragma once

#include <filesystem>
#include <memory>

#include "viewer/app/services/preference_store.hpp"

class QSettings;

namespace quorvex::viewer {

// Preferences in an INI file read and written through QSettings, kept private (0600) in
// the viewer's configuration folder.
class SettingsPreferenceStore final : public PreferenceStore {
 public:
  explicit SettingsPreferenceStore(std::filesystem::path file);
  ~SettingsPreferenceStore() override;

  // "viewer-preferences.ini" in the configuration folder.
  static std::filesystem::path defaultFile(const std::filesystem::path& configDirectory);

  std::optional<std::string> read(const std::string& key) const override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  void persist();

  std::filesystem::path file_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace quorvex::viewer
