#include <gtest/gtest.h>

#include "relay/security/secret_tokens.hpp"
#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::relay {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

// The store on a fresh file, with one account that has a host and a viewer.
class SqliteRelayStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteRelayStore::open(dir / "nested" / "relay.db");
    ASSERT_TRUE(opened) << opened.error().description;
    store = std::move(opened).value();
    account = store->createAccount("ada@example.com", "Ada", "scrypt$hash", kNow).value();
    host = addDevice("host", "fp-host");
    viewer = addDevice("viewer", "fp-viewer");
  }

  DeviceRecord addDevice(const std::string& role, const std::string& fingerprint) {
    DeviceRecord device;
    device.accountId = account.accountId;
    device.role = role;
    device.platform = "macos";
    device.deviceName = role;
    device.publicKey = "key-" + fingerprint;
    device.keyFingerprint = fingerprint;
    device.createdAt = kNow;
    return store->registerDevice(device).value();
  }

  // A pending request for (viewer, host) with short code "123456", open until kNow + 300.
  std::string addRequest(const std::string& id) {
    ApprovalRecord request;
    request.requestId = id;
    request.accountId = account.accountId;
    request.viewerDeviceId = viewer.deviceId;
    request.hostDeviceId = host.deviceId;
    request.expiresAt = kNow + 300;
    EXPECT_TRUE(store->createApprovalRequest(request, secret_tokens::hashSecret("123456")));
    return id;
  }

  quorvex::testing::TempDir dir;
  std::unique_ptr<SqliteRelayStore> store;
  AccountRecord account;
  DeviceRecord host;
  DeviceRecord viewer;
};

TEST_F(SqliteRelayStoreTest, AccessTokensLapseAtTheirExpiry) {
  ASSERT_TRUE(store->storeAccessToken("token-hash", account.accountId, kNow, kNow + 100));
  struct Case {
    std::int64_t at;
    bool valid;
  };
  for (const Case& c : {Case{kNow, true}, Case{kNow + 99, true}, Case{kNow + 100, false}}) {
    EXPECT_EQ(store->accountForAccessToken("token-hash", c.at).value().has_value(), c.valid) << "at +" << c.at - kNow;
  }
  EXPECT_FALSE(store->accountForAccessToken("other-hash", kNow).value());
}

TEST_F(SqliteRelayStoreTest, PairingCodesAreSingleUseAndShortLived) {
  ASSERT_TRUE(store->storePairingCode("live", account.accountId, kNow + 600));
  ASSERT_TRUE(store->storePairingCode("lapsed", account.accountId, kNow + 600));
  EXPECT_EQ(store->claimPairingCode("live", kNow + 10).value(), account.accountId);
  EXPECT_FALSE(store->claimPairingCode("live", kNow + 11).value()) << "a code was claimed twice";
  EXPECT_FALSE(store->claimPairingCode("lapsed", kNow + 600).value()) << "a lapsed code was accepted";
  EXPECT_FALSE(store->claimPairingCode("lapsed", kNow).value()) << "a lapsed code survived its failed claim";
}

TEST_F(SqliteRelayStoreTest, WebSessionsCompleteOnceAndExpire) {
  ASSERT_TRUE(store->createWebSession("open", "google", kNow + 600));
  ASSERT_TRUE(store->createWebSession("lapses", "kakao", kNow + 600));
  EXPECT_FALSE(store->createWebSession("open", "google", kNow + 600)) << "a challenge was reused";

  EXPECT_EQ(store->takeWebSession("open", kNow).value().state, WebSessionState::Pending);
  EXPECT_TRUE(store->completeWebSession("open", account.accountId, kNow + 1).value());
  EXPECT_FALSE(store->completeWebSession("open", account.accountId, kNow + 2).value()) << "completed twice";
  const WebSessionTake taken = store->takeWebSession("open", kNow + 3).value();
  EXPECT_EQ(taken.state, WebSessionState::Completed);
  EXPECT_EQ(taken.accountId, account.accountId);
  EXPECT_EQ(store->takeWebSession("open", kNow + 4).value().state, WebSessionState::Expired);

  EXPECT_FALSE(store->completeWebSession("lapses", account.accountId, kNow + 600).value());
  EXPECT_EQ(store->takeWebSession("lapses", kNow + 600).value().state, WebSessionState::Expired);
  EXPECT_EQ(store->takeWebSession("never", kNow).value().state, WebSessionState::Expired);
}

TEST_F(SqliteRelayStoreTest, GrantsAreSpentOnceByTheirOwnViewerAndHostBeforeTheyLapse) {
  addRequest("req_1");
  EXPECT_FALSE(store->approveByShortCode(account.accountId, secret_tokens::hashSecret("654321"), "g", "t", 60, kNow)
                   .value())
      << "a wrong code approved";
  auto approved =
      store->approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"), "grant_1", "grant-hash", 60, kNow);
  ASSERT_TRUE(approved.value());
  EXPECT_EQ(approved.value()->grantExpiresAt, kNow + 60);

  struct Case {
    const char* what;
    std::string viewerId;
    std::string hostId;
    std::int64_t at;
  };
  for (const Case& c : {Case{"another viewer", host.deviceId, host.deviceId, kNow},
                        Case{"another host", viewer.deviceId, viewer.deviceId, kNow},
                        Case{"after the grant lapsed", viewer.deviceId, host.deviceId, kNow + 60}}) {
    EXPECT_FALSE(store->consumeGrant("grant-hash", c.viewerId, c.hostId, c.at).value()) << c.what;
  }
  EXPECT_TRUE(store->consumeGrant("grant-hash", viewer.deviceId, host.deviceId, kNow + 1).value());
  EXPECT_FALSE(store->consumeGrant("grant-hash", viewer.deviceId, host.deviceId, kNow + 2).value()) << "spent twice";

  addRequest("req_late");
  EXPECT_FALSE(store->approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"), "g2", "t2", 60,
                                         kNow + 300)
                   .value())
      << "a lapsed request was approved";
}

TEST_F(SqliteRelayStoreTest, DeletingTheAccountTakesEverythingOfItAlong) {
  ASSERT_TRUE(store->storeAccessToken("token-hash", account.accountId, kNow, kNow + 100));
  addRequest("req_1");
  EXPECT_FALSE(store->createAccount("ada@example.com", "Ada again", "h", kNow)) << "duplicate e-mail accepted";

  EXPECT_TRUE(store->deleteAccount(account.accountId).value());
  EXPECT_FALSE(store->accountForAccessToken("token-hash", kNow).value());
  EXPECT_FALSE(store->findDevice(host.deviceId).value());
  EXPECT_FALSE(store->findApprovalRequest("req_1").value());
  EXPECT_TRUE(store->listDevices(account.accountId).value().empty());
  EXPECT_FALSE(store->deleteAccount(account.accountId).value());
}

TEST_F(SqliteRelayStoreTest, PurgeDropsOnlyWhatHasLapsed) {
  ASSERT_TRUE(store->storeAccessToken("old", account.accountId, kNow, kNow + 10));
  ASSERT_TRUE(store->storeAccessToken("new", account.accountId, kNow, kNow + 1000));
  addRequest("req_1");
  ASSERT_TRUE(store->purgeExpired(kNow + 500));
  EXPECT_FALSE(store->accountForAccessToken("old", kNow).value());
  EXPECT_TRUE(store->accountForAccessToken("new", kNow).value());
  EXPECT_FALSE(store->findApprovalRequest("req_1").value());
  EXPECT_TRUE(store->findAccount(account.accountId).value());
}

TEST_F(SqliteRelayStoreTest, InputThatLooksLikeSqlIsJustText) {
  const std::string hostile = "x'); DROP TABLE accounts; --";
  auto created = store->createAccount(hostile, hostile, hostile, kNow);
  ASSERT_TRUE(created);
  EXPECT_EQ(store->findAccountByEmail(hostile).value()->displayName, hostile);
  EXPECT_TRUE(store->findAccount(account.accountId).value()) << "the other account vanished";
}

}  // namespace
}  // namespace quorvex::relay
