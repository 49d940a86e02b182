/*
 * Checks that hashes with older scrypt parameters still verify and are replaced at the next
 * sign-in. The old hash comes from the openssl command line, so an error in the hasher cannot hide
 * in the expected value.
 */
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "relay/security/password_hasher.hpp"
#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/openssl_cli.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

constexpr const char* kPassword = "correct horse";

// The stored form of a hash made with the parameters of the first release (p=1), computed
// by the openssl command line rather than by the code under test.
std::string firstReleaseHash(const std::string& password) {
  const std::string saltHex = "00112233445566778899aabbccddeeff";
  std::string hex = quorvex::testing::runShell("openssl kdf -keylen 32 -kdfopt pass:'" + password +
                                               "' -kdfopt hexsalt:" + saltHex +
                                               " -kdfopt n:32768 -kdfopt r:8 -kdfopt p:1 SCRYPT");
  // The tool prints byte pairs separated by colons and ends with a newline; only the hex digits
  // may reach fromHex.
  std::erase_if(hex, [](char c) { return c == ':' || c == '\n'; });
  return "scrypt$32768$8$1$" + encodeBase64(quorvex::testing::fromHex(saltHex)) + "$" +
         encodeBase64(quorvex::testing::fromHex(hex));
}

// Steps past one '$' per index: for "scrypt$32768$8$1$..." and index 3, start moves to 7, 13 and
// 15, which gives "1".
std::string fieldOf(const std::string& encoded, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = encoded.find('$', start) + 1;
  return encoded.substr(start, encoded.find('$', start) - start);
}

TEST(PasswordHasher, NewHashesUseTodaysParametersAndOldOnesStillVerify) {
  const std::string fresh = *PasswordHasher::hash(kPassword);
  EXPECT_EQ(fieldOf(fresh, 1), "32768");
  EXPECT_EQ(fieldOf(fresh, 2), "8");
  EXPECT_EQ(fieldOf(fresh, 3), "3");
  EXPECT_TRUE(PasswordHasher::verify(kPassword, fresh));
  EXPECT_FALSE(PasswordHasher::needsRehash(fresh));

  const std::string old = firstReleaseHash(kPassword);
  EXPECT_TRUE(PasswordHasher::verify(kPassword, old)) << "a hash of the first release no longer verifies";
  // Shows that the old hash is really compared and not just accepted for its format.
  EXPECT_FALSE(PasswordHasher::verify("wrong horse", old));
  EXPECT_TRUE(PasswordHasher::needsRehash(old));
}

TEST(PasswordHasher, AnOldHashIsReplacedAtTheNextSignIn) {
  RelayFixture relay;
  const std::string accountId = relay.addAccount("ada@example.com", kPassword);
  // A second handle on the relay's own database, used to plant the old hash and to read what the
  // sign-in stored.
  auto store = SqliteRelayStore::open(relay.databasePath());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store.value()->updatePasswordHash(accountId, firstReleaseHash(kPassword)));

  ASSERT_FALSE(relay.login("ada@example.com", kPassword).empty()) << "the old hash no longer signs in";
  const std::string stored = store.value()->findAccount(accountId).value()->passwordHash;
  EXPECT_EQ(fieldOf(stored, 3), "3") << "the hash was not upgraded: " << stored;
  EXPECT_TRUE(PasswordHasher::verify(kPassword, stored));
  // Signs in once more, now against the upgraded hash.
  EXPECT_FALSE(relay.login("ada@example.com", kPassword).empty());
}

}  // namespace
}  // namespace quorvex::relay::testing
