#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/result.hpp"
#include "common/protocol/hardware_identity.hpp"
#include "viewer/app/services/preference_store.hpp"
#include "viewer/app/services/secret_store.hpp"

namespace quorvex::viewer {

// Set by our test runs: the sealed file is then left alone and secrets stay in memory.
inline constexpr const char* kTestRunnerVariable = "QUORVEX_TEST_RUNNER";

// Where the viewer's files live: the home directory, or the temporary folder without one.
struct ViewerLocations {
  std::filesystem::path configDirectory;
  std::string homeText;  // HOME, else USERPROFILE, else empty; enters the vault key

  static ViewerLocations fromProcessEnvironment();
  static ViewerLocations forHome(const std::filesystem::path& home);
};

// The viewer's secrets (identity seed, access token): sealed file first, with values that
// older builds left in the preference store moved over on first read. One instance per
// process, shared by everything that reads or writes a secret.
class SecureKeyVault {
 public:
  SecureKeyVault(std::shared_ptr<SecretStore> sealed, std::shared_ptr<PreferenceStore> preferences);

  // The sealed file in the configuration folder, bound to `hardware` and the home text;
  // under the test runner an in-memory store takes the file's place.
  static std::shared_ptr<SecureKeyVault> open(const ViewerLocations& locations,
                                              std::shared_ptr<const HardwareIdentity> hardware,
                                              std::shared_ptr<PreferenceStore> preferences);

  // A present, non-empty value, or nothing.
  std::optional<std::string> read(const std::string& key);
  Result<Done> write(const std::string& key, const std::string& value);
  Result<Done> remove(const std::string& key);

  PreferenceStore& preferences() { return *preferences_; }

 private:
  std::shared_ptr<SecretStore> sealed_;
  std::shared_ptr<PreferenceStore> preferences_;
};

// Whether this process runs under our test runner.
bool runningUnderTestRunner();

}  // namespace quorvex::viewer
