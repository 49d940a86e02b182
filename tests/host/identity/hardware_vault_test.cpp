/*
 * Tests the file that holds a host's secrets encrypted under a key derived from the machine and
 * the user. The derivation is compared with the OpenSSL command line as a second implementation,
 * then sealed files are opened with matching, differing and damaged input. Whatever the reason a
 * file cannot be opened, the answer is an empty result.
 */
#include <gtest/gtest.h>

#include "common/protocol/atomic_file.hpp"
#include "host/identity/hardware_vault.hpp"
#include "tests/fixtures/fake_hardware_identity.hpp"
#include "tests/fixtures/openssl_cli.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::host {
namespace {

using testing::FakeHardwareIdentity;
using testing::OpensslCli;
using testing::TempDir;

const HostSealedSecrets kSecrets{"c2VlZA==", "token", "c3RvcmVk"};

TEST(HardwareVault, KeyIsHkdfOverLabelMachineAndUser) {
  const FakeHardwareIdentity machine("uuid-1", "serial-1", 501);
  // The identity values are joined with bars in a fixed order behind a versioned label. Any change
  // to this text gives another key, and files already sealed would no longer open. 32 bytes is the
  // key length of AES-256.
  const Bytes expected = OpensslCli::hkdfSha256(bytesOf("quorvex-host-vault|v1|uuid-1|serial-1|501"),
                                                bytesOf("com.halvernstudio.quorvex.host-vault-key.v1"),
                                                bytesOf("AES-256-GCM"), 32);
  EXPECT_EQ(HardwareVault(machine).deriveHardwareVaultKey(), expected);
}

TEST(HardwareVault, OpensOnlyOnTheSameMachineAndUser) {
  TempDir dir;
  const FakeHardwareIdentity machine("uuid-1", "serial-1", 501);
  ASSERT_TRUE(HardwareVault(machine).sealHardwareVault(kSecrets, dir / "s"));
  EXPECT_EQ(HardwareVault(machine).unsealHardwareVault(dir / "s"), kSecrets);

  // Each of these differs from the sealing machine in one value, so every part of the identity is
  // shown to matter.
  const FakeHardwareIdentity otherMachine("uuid-2", "serial-1", 501);
  const FakeHardwareIdentity otherSerial("uuid-1", "serial-2", 501);
  const FakeHardwareIdentity otherUser("uuid-1", "serial-1", 502);
  for (const FakeHardwareIdentity* elsewhere : {&otherMachine, &otherSerial, &otherUser}) {
    EXPECT_FALSE(HardwareVault(*elsewhere).unsealHardwareVault(dir / "s").has_value());
  }
}

TEST(HardwareVault, DamagedFilesAreTreatedAsAbsent) {
  TempDir dir;
  const FakeHardwareIdentity machine;
  const HardwareVault vault(machine);
  ASSERT_TRUE(vault.sealHardwareVault(kSecrets, dir / "good"));
  const Bytes good = *readWholeFile(dir / "good");
  ASSERT_EQ(good.size(), 12 + encodeHostSealedSecrets(kSecrets).size() + 16) << "nonce | ciphertext | tag, nothing else";

  Bytes tampered = good;
  // Byte 20 lies behind the 12-byte nonce. One flipped bit keeps the length right, so the
  // authentication tag has to catch it.
  tampered[20] ^= 0x80;
  // Nonce and tag take 12 + 16 = 28 bytes, so 27 is the longest file that cannot hold both.
  const std::pair<const char*, Bytes> kCases[] = {
      {"empty", Bytes{}},
      {"shorter than nonce and tag", Bytes(good.begin(), good.begin() + 27)},
      {"truncated", Bytes(good.begin(), good.end() - 1)},
      {"tampered", tampered},
      {"garbage", Bytes(200, 0x41)},
  };
  for (const auto& [what, content] : kCases) {
    ASSERT_TRUE(writeFileAtomically(dir / "bad", content));
    EXPECT_FALSE(vault.unsealHardwareVault(dir / "bad").has_value()) << what;
  }
  EXPECT_FALSE(vault.unsealHardwareVault(dir / "missing").has_value());
}

}  // namespace
}  // namespace quorvex::host
