/*
 * Tests how a host's identity and settings are kept in two files: a readable JSON state file and a
 * sealed file for the secrets, which opens only on the same hardware. Most tests prepare files,
 * open a store on them, and compare what it holds in memory with what is on disk. Opening is
 * itself the step under test, since it creates keys, moves plain secrets and replaces files it
 * cannot read. The read-only and self-test modes must do their work in memory alone. The last
 * tests cover parallel updates and the key operations.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "common/protocol/base64.hpp"
#include "common/protocol/key_forms.hpp"
#include "store_fixture.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex::host {
namespace {

using testing::OpensslCli;
using testing::StoreFixture;

// What an older release left behind: secrets in the clear inside the state file.
constexpr const char* kPlainStateFile =
    R"({"serverHttpBase":"https://old.example","serverWsUrl":"wss://old.example/ws/remote","accessToken":"plain-token",)"
    R"("accountId":"acct-1","deviceId":"dev-1","deviceName":"Desk",)"
    R"("privateKeyRawBase64":"nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=","pinIterations":120000})";

TEST(HostIdentityStore, FirstStartWritesPrivateFilesWithoutSecretsInTheClear) {
  StoreFixture fixture;
  auto store = fixture.open();
  // Full access to the directory and read and write access to the files, for the owner alone.
  EXPECT_EQ(StoreFixture::permissionsOf(fixture.configDir()), 0700u);
  EXPECT_EQ(StoreFixture::permissionsOf(fixture.stateFile()), 0600u);
  EXPECT_EQ(StoreFixture::permissionsOf(fixture.sealedFile()), 0600u);

  const auto onDisk = nlohmann::json::parse(fixture.read(fixture.stateFile()));
  EXPECT_EQ(onDisk["privateKeyRawBase64"], "");
  EXPECT_EQ(onDisk["deviceName"], "Test Desk");
  EXPECT_EQ(onDisk["serverWsUrl"], "ws://127.0.0.1:8787/ws/remote");
  EXPECT_FALSE(onDisk.contains("accessToken"));

  // The same identity comes back on the next start.
  const std::string fingerprint = store->publicKeyFingerprintHex().value();
  // This second store is opened while the first still exists, and it has to get the key from disk
  // to give the same fingerprint.
  EXPECT_EQ(fixture.open()->publicKeyFingerprintHex().value(), fingerprint);
}

TEST(HostIdentityStore, PlainSecretsMoveIntoTheSealedFile) {
  StoreFixture fixture;
  // Written before the store is opened, because the move into the sealed file happens during
  // opening.
  fixture.write(fixture.stateFile(), kPlainStateFile);
  auto store = fixture.open();
  EXPECT_EQ(store->state().accessToken, "plain-token");
  const std::string onDisk = fixture.read(fixture.stateFile());
  EXPECT_EQ(onDisk.find("plain-token"), std::string::npos);
  // The searched piece ends before the key's first slash, so a JSON writer that escapes slashes
  // could not hide a leftover key.
  EXPECT_EQ(onDisk.find("nWGxne"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(onDisk)["serverHttpBase"], "https://old.example");

  // Opens the sealed file without the store, to prove that the secrets reached the disk and not
  // just its memory.
  const auto sealed = HardwareVault(fixture.hardware()).unsealHardwareVault(fixture.sealedFile());
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->accessToken, "plain-token");
  EXPECT_EQ(sealed->privateKeyRawBase64, "nWPbaj/6RsK2hTi5vpzfpVAQwQd1YceYdGnqXjlxr8S=");
  // RFC 8032 test key 1: the identity is the one the file held.
  EXPECT_EQ(store->publicKeyBase64().value(), "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
}

TEST(HostIdentityStore, ReadOnlyMigratesInMemoryAndLeavesFilesUntouched) {
  StoreFixture fixture;
  fixture.write(fixture.stateFile(), kPlainStateFile);
  const std::string before = fixture.read(fixture.stateFile());
  auto store = fixture.open(StoreMode::readOnly);
  EXPECT_EQ(store->state().accessToken, "plain-token");
  // An update in read-only mode is accepted and visible in memory. The byte comparison below shows
  // that it is not saved.
  store->update([](HostPersistedState& state) { state.deviceName = "changed"; });
  EXPECT_EQ(store->state().deviceName, "changed");
  EXPECT_EQ(fixture.read(fixture.stateFile()), before);
  EXPECT_FALSE(std::filesystem::exists(fixture.sealedFile()));
}

TEST(HostIdentityStore, ReadOnlyOnANewAccountCreatesNothing) {
  StoreFixture fixture;
  const auto first = fixture.open(StoreMode::readOnly)->publicKeyFingerprintHex().value();
  const auto second = fixture.open(StoreMode::readOnly)->publicKeyFingerprintHex().value();
  EXPECT_NE(first, second) << "nothing was saved, so every run has a new key";
  // Not even the directory may appear, so a read-only run leaves no trace on a new account.
  EXPECT_FALSE(std::filesystem::exists(fixture.configDir()));
}

TEST(HostIdentityStore, SelfTestTouchesNoFile) {
  StoreFixture fixture;
  fixture.write(fixture.stateFile(), kPlainStateFile);
  const std::string before = fixture.read(fixture.stateFile());
  auto store = fixture.open(StoreMode::selfTest);
  // The state file from above is ignored, not just left unwritten: its device name and account do
  // not show up.
  EXPECT_EQ(store->state().deviceName, "SelfTest Linux PC");
  EXPECT_FALSE(store->state().accountId.has_value());
  // These three calls would normally touch the disk. They have to succeed here, and the checks
  // below look for the files they could have left.
  ASSERT_TRUE(store->configureSixDigitPin("123456").ok());
  store->writeRuntimeStatus(true, "x", false);
  EXPECT_TRUE(store->acquireSingleDaemonLock());
  EXPECT_EQ(fixture.read(fixture.stateFile()), before);
  EXPECT_FALSE(std::filesystem::exists(fixture.sealedFile()));
  EXPECT_FALSE(std::filesystem::exists(fixture.configDir() / "runtime-status.json"));
  EXPECT_FALSE(std::filesystem::exists(fixture.configDir() / "daemon.lock"));
}

TEST(HostIdentityStore, FilesCopiedToAnotherMachineGiveANewIdentity) {
  StoreFixture fixture;
  {
    auto store = fixture.open();
    store->update([](HostPersistedState& state) {
      state.deviceId = "dev-1";
      state.accountId = "acct-1";
    });
  }
  const std::string oldFingerprint = fixture.open()->publicKeyFingerprintHex().value();
  // From here on the fixture opens stores with other hardware, so the existing sealed file can no
  // longer be decrypted.
  fixture.onMachine(std::make_shared<testing::FakeHardwareIdentity>("another-machine", "SERIAL-A", 501));
  auto store = fixture.open();
  EXPECT_NE(store->publicKeyFingerprintHex().value(), oldFingerprint);
  // The device id goes together with the lost key, while the account id stays. Both were set
  // above, so the difference comes from the move.
  EXPECT_FALSE(store->state().deviceId.has_value());
  EXPECT_EQ(store->state().accountId, "acct-1");
  EXPECT_FALSE(nlohmann::json::parse(fixture.read(fixture.stateFile())).contains("deviceId"));
  EXPECT_TRUE(HardwareVault(fixture.hardware()).unsealHardwareVault(fixture.sealedFile()).has_value())
      << "the unreadable sealed file is replaced";
}

TEST(HostIdentityStore, CorruptStateFileGivesAFreshStateButKeepsTheSealedKey) {
  StoreFixture fixture;
  const std::string fingerprint = fixture.open()->publicKeyFingerprintHex().value();
  fixture.write(fixture.stateFile(), "{not json");
  auto store = fixture.open();
  // The key is in the sealed file, so losing the state file does not change the identity.
  EXPECT_EQ(store->publicKeyFingerprintHex().value(), fingerprint);
  EXPECT_TRUE(nlohmann::json::parse(fixture.read(fixture.stateFile())).is_object());
}

TEST(HostIdentityStore, FailedSealLeavesBothFilesAsTheyWere) {
  StoreFixture fixture;
  auto store = fixture.open();
  const std::string stateBefore = fixture.read(fixture.stateFile());
  // A directory in place of the sealed file makes the atomic rename fail, even for root.
  std::filesystem::remove(fixture.sealedFile());
  std::filesystem::create_directory(fixture.sealedFile());
  // A directory with something in it also withstands a plain remove, so the obstacle cannot be
  // cleared by deleting it.
  std::filesystem::create_directory(fixture.sealedFile() / "occupied");

  store->update([](HostPersistedState& state) {
    state.accessToken = "new-secret-token";
    state.deviceName = "changed";
  });
  EXPECT_EQ(store->state().accessToken, "new-secret-token") << "memory stays authoritative";
  // The new device name is no secret, yet it is not saved either: if sealing fails, the state file
  // is not written at all.
  EXPECT_EQ(fixture.read(fixture.stateFile()), stateBefore);
  EXPECT_TRUE(std::filesystem::is_directory(fixture.sealedFile() / "occupied"));
  // Looks through the whole directory, so a temporary file that still holds the token is found as
  // well.
  for (const auto& entry : std::filesystem::directory_iterator(fixture.configDir())) {
    EXPECT_EQ(fixture.read(entry.path()).find("new-secret-token"), std::string::npos) << entry.path();
  }
}

TEST(HostIdentityStore, ConcurrentUpdatesLeaveTheNewestStateOnDisk) {
  StoreFixture fixture;
  auto store = fixture.open();
  constexpr int kThreads = 4;
  constexpr int kUpdatesEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kUpdatesEach; ++i) {
        // Read, add and write happen inside one update. If two updates could overlap, some
        // additions would be lost and the total would stay below 4 × 25 = 100.
        store->update([](HostPersistedState& state) { state.failedPinAttempts = state.failedPinAttempts.value_or(0) + 1; });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store->state().failedPinAttempts, kThreads * kUpdatesEach);
  // Memory can be right while the disk is not, if an older snapshot is written after a newer one.
  // The file must therefore show 100 too.
  EXPECT_EQ(nlohmann::json::parse(fixture.read(fixture.stateFile()))["failedPinAttempts"], kThreads * kUpdatesEach);
  for (const auto& entry : std::filesystem::directory_iterator(fixture.configDir())) {
    // A leading dot is taken as the mark of a temporary file.
    EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary file left behind: " << entry.path();
  }
}

TEST(HostIdentityStore, KeyOperationsUseTheStoredSeed) {
  StoreFixture fixture;
  auto store = fixture.open();
  const Bytes seed = *decodeBase64(store->state().privateKeyRawBase64);
  const Bytes publicKey = OpensslCli::ed25519PublicKey(seed);
  EXPECT_EQ(store->publicKeyBase64().value(), encodeBase64(publicKey));
  // The fingerprint is the SHA-256 of the raw public key bytes, not of their base64 text, in
  // lower-case hex.
  EXPECT_EQ(store->publicKeyFingerprintHex().value(), toHexLower(OpensslCli::sha256(publicKey)));
  const std::string text = "quorvex-dtls-answer|v1|s|h|v|a|b";
  // Ed25519 signatures are deterministic, so two implementations must agree on every byte and the
  // texts can be compared directly.
  EXPECT_EQ(store->signUtf8(text).value(), encodeBase64(OpensslCli::ed25519Sign(seed, bytesOf(text))));
}

TEST(HostIdentityStore, UnusableKeysFailWithTheirErrors) {
  StoreFixture fixture;
  auto store = fixture.open();
  // The update takes the bad key without complaint. The error comes only when the key is used.
  store->update([](HostPersistedState& state) { state.privateKeyRawBase64 = "not base64!"; });
  const auto invalid = store->signUtf8("x");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), (Error{"QuorvexHost", 1001, "Invalid Ed25519 key"}));
  EXPECT_FALSE(store->publicKeyFingerprintHex().ok());

  // Valid base64 this time, but 16 bytes where an Ed25519 seed has 32, so decoding succeeds and
  // loading the key fails.
  store->update([](HostPersistedState& state) { state.privateKeyRawBase64 = encodeBase64(Bytes(16, 1)); });
  const auto shortKey = store->publicKeyBase64();
  ASSERT_FALSE(shortKey.ok());
  EXPECT_NE(shortKey.error().code, 1001) << "a wrong length is the crypto library's error, not 1001";
}

}  // namespace
}  // namespace quorvex::host
