/*
 * Checks how the viewer's secrets are kept: sealed under a key derived from machine and home, and
 * moved there from the plain preferences. Most of the fixture's tests write through one vault
 * object and read through a new one on the same file, which stands for the next process and proves
 * that the value is on disk. The expected keys come from the openssl command line, so the
 * derivation is not checked against itself. The last tests cover the hardware text that feeds the
 * key and the test-runner switch.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/protocol/aes_gcm.hpp"
#include "common/protocol/atomic_file.hpp"
#include "common/protocol/platform/linux_hardware_identity.hpp"
#include "tests/fixtures/fake_hardware_identity.hpp"
#include "tests/fixtures/openssl_cli.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "viewer/app/services/desktop_hardware_vault.hpp"
#include "viewer/app/services/secure_key_vault.hpp"
#include "viewer/app/services/settings_preference_store.hpp"

namespace quorvex::viewer {
namespace {

using quorvex::testing::FakeHardwareIdentity;
using quorvex::testing::TempDir;

mode_t modeOf(const std::filesystem::path& path) {
  // Zeroed first, so a file that cannot be examined gives mode 0 and fails the comparison with
  // 0600 or 0700.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class SecureKeyVaultTest : public ::testing::Test {
 protected:
  std::filesystem::path vaultFile() const { return ViewerLocations::forHome(home.path()).configDirectory / "viewer-secrets.sealed"; }

  // A vault as one viewer process on `machine` would open it.
  std::shared_ptr<DesktopHardwareVault> sealedVault(std::shared_ptr<const HardwareIdentity> machine) const {
    // Builds a new object per call, so nothing held in memory by an earlier vault can hide a value
    // missing from the file.
    return std::make_shared<DesktopHardwareVault>(vaultFile(), std::move(machine), home.path().string());
  }
  std::shared_ptr<DesktopHardwareVault> sealedVault() const { return sealedVault(machineA); }

  TempDir home;
  // Gives the hardware text `machine-a|SERIAL-A`, which the key tests write out by hand.
  std::shared_ptr<const HardwareIdentity> machineA = std::make_shared<FakeHardwareIdentity>("machine-a", "SERIAL-A");
};

TEST_F(SecureKeyVaultTest, ValuesSurviveIntoTheNextProcessInAPrivateSealedFile) {
  ASSERT_TRUE(sealedVault()->write("pr_access_token", "token-123").ok());
  // A separate vault object makes the second write, so it must load the first entry from the file
  // and keep it.
  ASSERT_TRUE(sealedVault()->write("halvern_pr_ed25519_seed_b64", "c2VlZA==").ok());

  auto nextProcess = sealedVault();
  EXPECT_EQ(nextProcess->read("pr_access_token"), "token-123");
  EXPECT_EQ(nextProcess->read("halvern_pr_ed25519_seed_b64"), "c2VlZA==");
  EXPECT_EQ(modeOf(vaultFile()), 0600u) << "the sealed file must be private";
  EXPECT_EQ(modeOf(vaultFile().parent_path()), 0700u) << "a configuration folder we create must be private";
  const std::string raw = textOf(*readWholeFile(vaultFile()));
  EXPECT_EQ(raw.find("token-123"), std::string::npos) << "the token must not be readable in the file";
}

// The key as the openssl command line derives it from the written-out key material, and
// the vault's own file opened with that key.
TEST_F(SecureKeyVaultTest, KeyIsHkdfOverLabelMachineAndHome) {
  struct Case {
    std::string hardwareText;
    std::string homeText;
  };
  // The second case has no serial but keeps its bar, and the third has an empty home, so the
  // joined text ends in a bar. A derivation that dropped empty parts would give other keys.
  const Case cases[] = {{"machine-a|SERIAL-A", "/home/ana"}, {"machine-a|", "/home/ana"}, {"desktop-fallback", ""}};
  for (const Case& c : cases) {
    // The 32 bytes asked for are the length of an AES-256 key.
    const Bytes expected = quorvex::testing::OpensslCli::hkdfSha256(
        bytesOf("quorvex-viewer-desktop-vault|v1|" + c.hardwareText + "|" + c.homeText),
        bytesOf("com.halvernstudio.quorvex.viewer-vault-key.v1"), bytesOf("AES-256-GCM"), 32);
    EXPECT_EQ(DesktopHardwareVault::deriveKey(c.hardwareText, c.homeText), expected) << c.hardwareText;
  }

  ASSERT_TRUE(sealedVault()->write("pr_access_token", "token-123").ok());
  const Bytes key = quorvex::testing::OpensslCli::hkdfSha256(
      bytesOf("quorvex-viewer-desktop-vault|v1|machine-a|SERIAL-A|" + home.path().string()),
      bytesOf("com.halvernstudio.quorvex.viewer-vault-key.v1"), bytesOf("AES-256-GCM"), 32);
  // GCM authenticates the additional data along with the content, so the file opens just when both
  // the key and this label match those used for sealing.
  const auto plaintext = openAes256Gcm(key, *readWholeFile(vaultFile()),
                                       bytesOf("com.halvernstudio.quorvex.viewer-sealed-secrets.v1"));
  ASSERT_TRUE(plaintext) << "the vault's file must open with the independently derived key";
  EXPECT_EQ(nlohmann::json::parse(textOf(*plaintext)), (nlohmann::json{{"pr_access_token", "token-123"}}));
}

TEST_F(SecureKeyVaultTest, FilesThatDoNotOpenReadAsEmptyAndAreReplacedByTheNextWrite) {
  struct Case {
    const char* name;
    // Runs later, inside the loop, because the good file does not exist yet while the table is
    // being built.
    std::function<void()> spoil;  // turns the good file into the file under test
    std::shared_ptr<const HardwareIdentity> reader;
    std::string readerHome;
  };
  const std::string ownHome = home.path().string();
  // The first three cases leave the file intact and change the reader instead: one part of the key
  // text differs each time, which is enough to give another key.
  const std::vector<Case> cases = {
      {"another machine id", [] {}, std::make_shared<FakeHardwareIdentity>("machine-b", "SERIAL-A"), ownHome},
      {"another serial", [] {}, std::make_shared<FakeHardwareIdentity>("machine-a", "SERIAL-B"), ownHome},
      {"another home", [] {}, machineA, ownHome + "/elsewhere"},
      {"a flipped byte",
       [this] {
         Bytes bytes = *readWholeFile(vaultFile());
         // Flipping a single bit in the middle is enough for the authentication tag to reject the
         // whole file.
         bytes[bytes.size() / 2] ^= 0x01;
         writeFileAtomically(vaultFile(), bytes);
       },
       machineA, ownHome},
      {"28 bytes", [this] { writeFileAtomically(vaultFile(), Bytes(28, 7)); }, machineA, ownHome},
      {"sealed text that is not a JSON object",
       [this] {
         // Sealed with the right key and label, so decryption succeeds and the content alone, an
         // array instead of an object, makes the file unusable.
         const Bytes key = *DesktopHardwareVault::deriveKey("machine-a|SERIAL-A", home.path().string());
         writeFileAtomically(vaultFile(), *sealAes256Gcm(key, bytesOf("[\"pr_access_token\"]"), bytesOf(kViewerSealedAad)));
       },
       machineA, ownHome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round left a file written by that round's reader, perhaps under another key.
    // This write must replace it too, so the loop starts each case from a good file.
    ASSERT_TRUE(sealedVault()->write("pr_access_token", "token-123").ok());
    c.spoil();
    DesktopHardwareVault reader(vaultFile(), c.reader, c.readerHome);
    EXPECT_EQ(reader.read("pr_access_token"), std::nullopt) << "an unreadable file must read as empty";
    ASSERT_TRUE(reader.write("other", "value").ok());
    // Read again after the write, to show that the new file was begun from nothing and did not
    // bring the old token back.
    EXPECT_EQ(reader.read("pr_access_token"), std::nullopt) << "the replaced file loses the old values";
    EXPECT_EQ(reader.read("other"), "value");
  }
}

TEST_F(SecureKeyVaultTest, EmptyValuesReadAsAbsentAndRemovingAnAbsentKeyLeavesTheFileAlone) {
  auto vault = sealedVault();
  // Storing an empty text succeeds, yet a reader cannot tell it from a key that was never written.
  ASSERT_TRUE(vault->write("pr_access_token", "").ok());
  EXPECT_EQ(vault->read("pr_access_token"), std::nullopt);

  ASSERT_TRUE(vault->write("kept", "value").ok());
  const Bytes before = *readWholeFile(vaultFile());
  // Removing something absent counts as success, so callers need not check for the key first.
  ASSERT_TRUE(vault->remove("never-stored").ok());
  EXPECT_EQ(*readWholeFile(vaultFile()), before) << "a fresh nonce would show that the file was rewritten";
  ASSERT_TRUE(vault->remove("kept").ok());
  EXPECT_EQ(vault->read("kept"), std::nullopt);
}

TEST_F(SecureKeyVaultTest, BackToBackWritesBothLand) {
  auto vault = sealedVault();
  ASSERT_TRUE(vault->write("first", "1").ok());
  // The second write must build on the first one's result; if it started from an older copy of the
  // entries, `first` would be lost.
  ASSERT_TRUE(vault->write("second", "2").ok());
  auto nextProcess = sealedVault();
  EXPECT_EQ(nextProcess->read("first"), "1");
  EXPECT_EQ(nextProcess->read("second"), "2");
}

TEST_F(SecureKeyVaultTest, ValuesLeftInThePreferencesMoveIntoTheSealedFileOnFirstRead) {
  auto preferences = std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultFile(
      ViewerLocations::forHome(home.path()).configDirectory));
  // Puts the token where only the preferences hold it, so the first read has to find it there and
  // move it.
  preferences->write("pr_access_token", "legacy-token");
  auto sealed = sealedVault();
  SecureKeyVault vault(sealed, preferences);

  EXPECT_EQ(vault.read("pr_access_token"), "legacy-token");
  EXPECT_EQ(preferences->read("pr_access_token"), std::nullopt) << "the preference copy must be gone after migration";
  // Read through a fresh vault, because `sealed` could answer from memory without the file having
  // been written.
  EXPECT_EQ(sealedVault()->read("pr_access_token"), "legacy-token");

  // Plants an outdated copy beside the sealed one. If the write left it behind, the old token
  // would stay readable in the preferences.
  preferences->write("pr_access_token", "stale");
  ASSERT_TRUE(vault.write("pr_access_token", "fresh").ok());
  EXPECT_EQ(preferences->read("pr_access_token"), std::nullopt) << "a write clears the preference copy";
  // Planted again so that the removal has two copies to clear. If just the sealed one went, the
  // next read could bring `stale` back from the preferences.
  preferences->write("pr_access_token", "stale");
  ASSERT_TRUE(vault.remove("pr_access_token").ok());
  EXPECT_EQ(vault.read("pr_access_token"), std::nullopt) << "delete removes both copies";
  EXPECT_EQ(modeOf(SettingsPreferenceStore::defaultFile(ViewerLocations::forHome(home.path()).configDirectory)), 0600u);
}

TEST_F(SecureKeyVaultTest, AFailedMachineQueryNeverOverwritesAFileItCannotOpen) {
  ASSERT_TRUE(sealedVault()->write("pr_access_token", "token-123").ok());
  const Bytes before = *readWholeFile(vaultFile());
  // This machine gives no answer at all, unlike the wrong identities above, whose writes replace
  // the file. A failed query may work at the next start, so the write has to be refused and the
  // file kept.
  auto blind = sealedVault(std::make_shared<FakeHardwareIdentity>(FakeHardwareIdentity::unanswered()));
  EXPECT_EQ(blind->read("pr_access_token"), std::nullopt);
  EXPECT_FALSE(blind->write("other", "value").ok());
  EXPECT_EQ(*readWholeFile(vaultFile()), before);
  EXPECT_EQ(sealedVault()->read("pr_access_token"), "token-123") << "the next process with the machine id still reads it";
}

TEST(ViewerHardwareText, TakesTheFormUuidBarSerialOrTheFallback) {
  struct Case {
    HardwareQuery query;
    std::string expected;
  };
  // The bar stays when one part is missing: an empty serial gives `0f3c9a|` and an empty id gives
  // `|SER1`. The fallback is used when both are empty or the query went unanswered, even if the
  // fields hold values, as in the last row.
  const std::vector<Case> cases = {
      {{true, "0f3c9a", "SER1"}, "0f3c9a|SER1"},
      {{true, "0f3c9a", ""}, "0f3c9a|"},
      {{true, "", "SER1"}, "|SER1"},
      {{true, "", ""}, "desktop-fallback"},
      {{false, "0f3c9a", "SER1"}, "desktop-fallback"},
  };
  for (const Case& c : cases) EXPECT_EQ(vaultHardwareText(c.query), c.expected) << c.query.platformUuid;
}

TEST(ViewerHardwareText, LinuxReadsTheMachineIdAndAnOptionalSerial) {
  TempDir dir;
  std::ofstream(dir / "machine-id") << "5d1c6bb04c3a4e0f9e2b7a8c1d2e3f40\n";
  // The spaces and the line end must be trimmed, as they would otherwise become part of the key
  // text.
  std::ofstream(dir / "serial") << "  PF2ABCDE \n";
  EXPECT_EQ(vaultHardwareText(LinuxHardwareIdentity(dir / "machine-id", dir / "serial").query()),
            "5d1c6bb04c3a4e0f9e2b7a8c1d2e3f40|PF2ABCDE");
  // A missing serial file leaves the part after the bar empty, and the query still counts as
  // answered; the machine id decides that, as the next check shows.
  EXPECT_EQ(vaultHardwareText(LinuxHardwareIdentity(dir / "machine-id", dir / "no-serial").query()),
            "5d1c6bb04c3a4e0f9e2b7a8c1d2e3f40|");
  const HardwareQuery missing = LinuxHardwareIdentity(dir / "no-machine-id", dir / "serial").query();
  EXPECT_FALSE(missing.answered) << "an unreadable machine id is a failed query";
}

TEST_F(SecureKeyVaultTest, UnderTheTestRunnerTheSealedFileIsLeftAlone) {
  const auto locations = ViewerLocations::forHome(home.path());
  auto preferences = std::make_shared<MemoryPreferenceStore>();

  ::setenv(kTestRunnerVariable, "1", 1);
  // Opened with the variable set, the vault must still work as a store, but without creating the
  // sealed file.
  auto underRunner = SecureKeyVault::open(locations, machineA, preferences);
  ASSERT_TRUE(underRunner->write("pr_access_token", "token").ok());
  EXPECT_EQ(underRunner->read("pr_access_token"), "token");
  EXPECT_FALSE(std::filesystem::exists(vaultFile()));

  ::unsetenv(kTestRunnerVariable);
  // The arguments are the same as before, so the variable alone explains why this vault does write
  // the file. The check for the missing file had to come before this point.
  auto real = SecureKeyVault::open(locations, machineA, preferences);
  ASSERT_TRUE(real->write("pr_access_token", "token").ok());
  EXPECT_TRUE(std::filesystem::exists(vaultFile()));
}

}  // namespace
}  // namespace quorvex::viewer
