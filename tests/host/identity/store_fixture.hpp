/*
 * Builds identity stores whose directory, hardware identity, endpoints, computer name and clock
 * are all under the test's control. Each call to open returns a new store over the same directory,
 * which lets a test imitate a restart. Helpers read and plant files there without going through a
 * store.
 */
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "common/protocol/atomic_file.hpp"
#include "host/identity/host_identity_store.hpp"
#include "tests/fixtures/fake_hardware_identity.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::testing {

// A store in a temp config dir, on a fake machine, with a clock the test moves.
class StoreFixture {
 public:
  StoreFixture() : hardware_(std::make_shared<FakeHardwareIdentity>()) {}

  std::filesystem::path configDir() const { return home_ / ".config/halvern-quorvex"; }
  std::filesystem::path stateFile() const { return configDir() / "host-state.json"; }
  std::filesystem::path sealedFile() const { return configDir() / "host-secrets.sealed"; }

  // Affects stores opened afterwards; one already open keeps the hardware it was given.
  void onMachine(std::shared_ptr<const HardwareIdentity> hardware) { hardware_ = std::move(hardware); }
  const HardwareIdentity& hardware() const { return *hardware_; }

  std::unique_ptr<host::HostIdentityStore> open(host::StoreMode mode = host::StoreMode::normal) {
    host::HostIdentityStoreOptions options;
    options.configDir = configDir();
    options.mode = mode;
    options.hardware = hardware_;
    options.defaultEndpoints = {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws/remote"};
    options.computerName = [] { return std::optional<std::string>("Test Desk"); };
    // Reads the clock at each call, so moving now reaches open stores as well. The fixture must
    // outlive them because the lambda holds its address.
    options.nowSeconds = [this] { return now.load(); };
    return std::make_unique<host::HostIdentityStore>(std::move(options));
  }

  std::string read(const std::filesystem::path& file) const {
    // A file that cannot be read gives an empty string, the same as an empty file.
    const auto content = readWholeFile(file);
    return content ? textOf(*content) : std::string();
  }

  void write(const std::filesystem::path& file, const std::string& content) const {
    // The directory may not exist yet when a test plants a file before opening a store.
    ensurePrivateDirectory(configDir());
    writeFileAtomically(file, bytesOf(content));
  }

  static unsigned permissionsOf(const std::filesystem::path& path) {
    // Zeroed first, so a path that cannot be examined reports 0 instead of leftover memory.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }

  std::atomic<std::int64_t> now{1'765'000'000};

 private:
  TempDir home_;
  std::shared_ptr<const HardwareIdentity> hardware_;
};

}  // namespace quorvex::testing
