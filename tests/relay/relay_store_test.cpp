#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "relay/security/secret_tokens.hpp"
#include "tests/fixtures/server_not_installed.hpp"
#include "tests/relay/relay_store_factories.hpp"

namespace quorvex::relay::testing {
namespace {

// The base of all times here: expiries are set as kNow plus an offset and probed with other
// offsets, so the border itself can be hit exactly.
constexpr std::int64_t kNow = 1'800'000'000;

// Every store keeps the same promises; this suite runs against each of them, each time on a
// fresh database with one account that has a host and a viewer.
class RelayStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // The account must be created before the devices, because addDevice copies its id. When this
  // skips or fails an ASSERT, GoogleTest does not run the test body, so no test meets a null
  // store.
  void SetUp() override {
    auto opened = openFreshStore(GetParam());
    // Only a database server that is not installed counts as a skip; any other failure to open
    // goes on to the ASSERT below and fails the test.
    if (!opened && quorvex::testing::serverNotInstalled(opened.error())) GTEST_SKIP() << opened.error().description;
    ASSERT_TRUE(opened) << opened.error().description;
    fresh = std::move(opened).value();
    // Borrowed: fresh keeps ownership, so this pointer is good for as long as the fixture lives.
    store = fresh.store.get();
    account = store->createAccount("ada@example.com", "Ada", "scrypt$hash", kNow).value();
    host = addDevice("host", "fp-host");
    viewer = addDevice("viewer", "fp-viewer");
  }

  // Returns the record the store answers, not the one filled in here. The deviceId is left unset
  // on the way in, and the tests use the one that comes back.
  DeviceRecord addDevice(const std::string& role, const std::string& fingerprint) {
    DeviceRecord device;
    device.accountId = account.accountId;
    device.role = role;
    device.platform = "linux";
    device.deviceName = role;
    device.publicKey = "key-" + fingerprint;
    device.keyFingerprint = fingerprint;
    device.createdAt = kNow;
    return store->registerDevice(device).value();
  }

  // A pending request for (viewer, host) with short code "123456", open until kNow + 300.
  std::string addRequest(const std::string& id, const std::string& requestedBy = "requester-token") {
    ApprovalRecord request;
    request.requestId = id;
    request.accountId = account.accountId;
    request.viewerDeviceId = viewer.deviceId;
    request.hostDeviceId = host.deviceId;
    // The own-request check compares this with the approver's token hash, so a test that wants a
    // clash passes the same text in both places.
    request.requestedByTokenHash = requestedBy;
    request.expiresAt = kNow + 300;
    // The store gets the hash of the short code, so approvals must pass hashSecret of the same
    // digits. EXPECT is used because ASSERT returns without a value, which a function returning a
    // string cannot do.
    EXPECT_TRUE(store->createApprovalRequest(request, secret_tokens::hashSecret("123456")));
    return id;
  }

  // The sealed token is derived from the id, so "grant_1" is stored as "sealed-grant_1". The 60 is
  // the grant's lifetime counted from the approval: approved at kNow, it lapses at kNow + 60.
  static ApprovalDecision decision(const std::string& grantId, const std::string& grantHash) {
    return ApprovalDecision{grantId, grantHash, "sealed-" + grantId, 60};
  }

  FreshStore fresh;
  RelayStore* store = nullptr;
  AccountRecord account;
  DeviceRecord host;
  DeviceRecord viewer;
};

// The expiry is exclusive: a token stored until kNow + 100 is found at +99 and no longer at +100.
TEST_P(RelayStoreTest, AccessTokensLapseAtTheirExpiryAndKeepTheirScope) {
  ASSERT_TRUE(store->storeAccessToken({"token-hash", account.accountId, TokenScope::Account, "", kNow, kNow + 100}));
  struct Case {
    std::int64_t at;
    bool valid;
  };
  for (const Case& c : {Case{kNow, true}, Case{kNow + 99, true}, Case{kNow + 100, false}}) {
    EXPECT_EQ(store->findAccessToken("token-hash", c.at).value().has_value(), c.valid) << "at +" << c.at - kNow;
  }
  // An unknown hash is not an error: the call succeeds and its value is an empty optional.
  EXPECT_FALSE(store->findAccessToken("other-hash", kNow).value());

  // One lookup has to bring back both the token's scope and device and the account it belongs to.
  ASSERT_TRUE(store->storeAccessToken({"host-hash", account.accountId, TokenScope::Host, host.deviceId, kNow, kNow + 100}));
  const auto holder = store->findAccessToken("host-hash", kNow).value();
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->token.scope, TokenScope::Host);
  EXPECT_EQ(holder->token.deviceId, host.deviceId);
  EXPECT_EQ(holder->account.accountId, account.accountId);
  EXPECT_EQ(holder->account.email, "ada@example.com");
}

// Binding answers true only for a token that is still unbound. The refused second call must leave
// the first binding as it was, which the lookup after it confirms.
TEST_P(RelayStoreTest, ATokenIsBoundOnceAndGoesWithItsDevice) {
  ASSERT_TRUE(store->storeAccessToken({"signin", account.accountId, TokenScope::Account, "", kNow, kNow + 100}));
  EXPECT_TRUE(store->bindAccessToken("signin", TokenScope::Viewer, viewer.deviceId).value());
  EXPECT_FALSE(store->bindAccessToken("signin", TokenScope::Host, host.deviceId).value()) << "a bound token moved";
  EXPECT_EQ(store->findAccessToken("signin", kNow).value()->token.deviceId, viewer.deviceId);

  // Bound to the host, this token is the control: deleting the viewer must take "signin" with it
  // and leave this one.
  ASSERT_TRUE(store->storeAccessToken({"other", account.accountId, TokenScope::Host, host.deviceId, kNow, kNow + 100}));
  EXPECT_TRUE(store->deleteDevice(account.accountId, viewer.deviceId).value());
  EXPECT_FALSE(store->findAccessToken("signin", kNow).value()) << "a removed device's token still works";
  EXPECT_TRUE(store->findAccessToken("other", kNow).value()) << "another device's token went too";
}

TEST_P(RelayStoreTest, PasswordHashesAreReplaced) {
  ASSERT_TRUE(store->updatePasswordHash(account.accountId, "scrypt$new"));
  EXPECT_EQ(store->findAccount(account.accountId).value()->passwordHash, "scrypt$new");
}

// A claim answers the owning account and uses the code up, so the same code gives nothing one
// second later.
TEST_P(RelayStoreTest, PairingCodesAreSingleUseAndShortLived) {
  ASSERT_TRUE(store->storePairingCode("live", account.accountId, kNow + 600));
  ASSERT_TRUE(store->storePairingCode("lapsed", account.accountId, kNow + 600));
  EXPECT_EQ(store->claimPairingCode("live", kNow + 10).value(), account.accountId);
  EXPECT_FALSE(store->claimPairingCode("live", kNow + 11).value()) << "a code was claimed twice";
  EXPECT_FALSE(store->claimPairingCode("lapsed", kNow + 600).value()) << "a lapsed code was accepted";
  // This asks with kNow, a time at which the code would still be live. Getting nothing shows that
  // the failed claim removed the code instead of just refusing it.
  EXPECT_FALSE(store->claimPairingCode("lapsed", kNow).value()) << "a lapsed code survived its failed claim";
}

// Walks one session through pending, completed and taken, and lets a second one reach its expiry
// untouched.
TEST_P(RelayStoreTest, WebSessionsCompleteOnceAndExpire) {
  ASSERT_TRUE(store->createWebSession({"open", "google", "192.0.2.7", kNow, kNow + 600}));
  ASSERT_TRUE(store->createWebSession({"lapses", "kakao", "192.0.2.8", kNow, kNow + 600}));
  EXPECT_FALSE(store->createWebSession({"open", "google", "192.0.2.7", kNow, kNow + 600})) << "a challenge was reused";

  const auto open = store->findOpenWebSession("open", kNow).value();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->provider, "google");
  EXPECT_EQ(open->requesterAddress, "192.0.2.7");
  EXPECT_EQ(open->createdAt, kNow);
  // Taking a pending session only reports its state. It must not use the session up, or the
  // completion on the next line would find nothing.
  EXPECT_EQ(store->takeWebSession("open", kNow).value().state, WebSessionState::Pending);
  EXPECT_TRUE(store->completeWebSession("open", account.accountId, kNow + 1).value());
  EXPECT_FALSE(store->findOpenWebSession("open", kNow + 1).value()) << "a completed session still takes a password";
  EXPECT_FALSE(store->completeWebSession("open", account.accountId, kNow + 2).value()) << "completed twice";
  // The first take after completion hands over the account and ends the session; the next one
  // already reads Expired.
  const WebSessionTake taken = store->takeWebSession("open", kNow + 3).value();
  EXPECT_EQ(taken.state, WebSessionState::Completed);
  EXPECT_EQ(taken.accountId, account.accountId);
  EXPECT_EQ(store->takeWebSession("open", kNow + 4).value().state, WebSessionState::Expired);

  // kNow + 600 is the expiry itself, and finding, completing and taking must all treat it as too
  // late.
  EXPECT_FALSE(store->findOpenWebSession("lapses", kNow + 600).value());
  EXPECT_FALSE(store->completeWebSession("lapses", account.accountId, kNow + 600).value());
  EXPECT_EQ(store->takeWebSession("lapses", kNow + 600).value().state, WebSessionState::Expired);
  // A challenge that was never created gets the same answer as a lapsed one, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(store->takeWebSession("never", kNow).value().state, WebSessionState::Expired);
}

// A match on either the device id or the token hash is enough to refuse. Each case matches on one
// of them and differs on the other.
TEST_P(RelayStoreTest, TheRequesterCannotApproveItsOwnRequest) {
  addRequest("req_1", "viewer-token");
  struct Case {
    const char* who;
    Approver approver;
  };
  for (const Case& c : {Case{"the requesting device", Approver{viewer.deviceId, "another-token"}},
                        Case{"the requesting token", Approver{"", "viewer-token"}}}) {
    EXPECT_EQ(store->approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"), c.approver,
                                        decision("g", "t"), kNow)
                  .value()
                  .kind,
              ApprovalOutcome::Kind::OwnRequest)
        << c.who;
  }
  // The refusals must leave the request pending, since the approval below uses the same short code
  // again.
  EXPECT_EQ(store->findApprovalRequest("req_1").value()->status, ApprovalStatus::Pending);
  // An approver with neither device nor token is how the approval page appears to the store; it
  // matches nothing of the requester, so it may approve.
  const auto byPage =
      store->approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"), Approver{}, decision("g", "t"), kNow)
          .value();
  EXPECT_EQ(byPage.kind, ApprovalOutcome::Kind::Approved) << "the approval page is a second factor";
}

TEST_P(RelayStoreTest, GrantsAreSpentOnceByTheirOwnViewerAndHostBeforeTheyLapse) {
  addRequest("req_1");
  // No such device is registered here: the store is expected to accept an approver id without
  // looking for a device behind it.
  const Approver phone{"dev_phone", "phone-token"};
  EXPECT_EQ(store->approveByShortCode(account.accountId, secret_tokens::hashSecret("654321"), phone, decision("g", "t"), kNow)
                .value()
                .kind,
            ApprovalOutcome::Kind::NoMatch)
      << "a wrong code approved";
  auto approved = store->approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"), phone,
                                            decision("grant_1", "grant-hash"), kNow);
  ASSERT_EQ(approved.value().kind, ApprovalOutcome::Kind::Approved);
  // The approval at kNow plus the 60 passed by decision.
  EXPECT_EQ(approved.value().approval->grantExpiresAt, kNow + 60);
  const auto stored = store->findApprovalRequest("req_1").value();
  EXPECT_EQ(stored->sealedGrantToken, "sealed-grant_1");
  EXPECT_EQ(stored->grantId, "grant_1");
  EXPECT_EQ(stored->requestedByTokenHash, "requester-token");

  struct Case {
    const char* what;
    std::string viewerId;
    std::string hostId;
    std::int64_t at;
  };
  // Each case gets one thing wrong: the host's id as viewer, the viewer's id as host, or the exact
  // second of the lapse. They run before the valid attempt, so its success also shows that a
  // refused attempt does not spend the grant.
  for (const Case& c : {Case{"another viewer", host.deviceId, host.deviceId, kNow},
                        Case{"another host", viewer.deviceId, viewer.deviceId, kNow},
                        Case{"after the grant lapsed", viewer.deviceId, host.deviceId, kNow + 60}}) {
    EXPECT_FALSE(store->consumeGrant("grant-hash", c.viewerId, c.hostId, c.at).value()) << c.what;
  }
  EXPECT_TRUE(store->consumeGrant("grant-hash", viewer.deviceId, host.deviceId, kNow + 1).value());
  EXPECT_FALSE(store->consumeGrant("grant-hash", viewer.deviceId, host.deviceId, kNow + 2).value()) << "spent twice";
  EXPECT_TRUE(store->findApprovalRequest("req_1").value()->grantUsed);

  // The short code may be used again because req_1 is no longer pending. This request is open
  // until kNow + 300, and an approval at that very second is too late.
  addRequest("req_late");
  EXPECT_EQ(store->approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"), phone,
                                      decision("g2", "t2"), kNow + 300)
                .value()
                .kind,
            ApprovalOutcome::Kind::NoMatch)
      << "a lapsed request was approved";
}

TEST_P(RelayStoreTest, DeletingTheAccountTakesEverythingOfItAlong) {
  ASSERT_TRUE(store->storeAccessToken({"token-hash", account.accountId, TokenScope::Account, "", kNow, kNow + 100}));
  addRequest("req_1");
  // Tried while the account still exists, since the e-mail address is unique among stored
  // accounts.
  EXPECT_FALSE(store->createAccount("ada@example.com", "Ada again", "h", kNow)) << "duplicate e-mail accepted";

  EXPECT_TRUE(store->deleteAccount(account.accountId).value());
  EXPECT_FALSE(store->findAccessToken("token-hash", kNow).value());
  EXPECT_FALSE(store->findDevice(host.deviceId).value());
  EXPECT_FALSE(store->findApprovalRequest("req_1").value());
  EXPECT_TRUE(store->listDevices(account.accountId).value().empty());
  // Deleting an account that is gone is a successful call that answers false.
  EXPECT_FALSE(store->deleteAccount(account.accountId).value());
}

// At kNow + 500 the purge has passed "old" (+10) and the request (+300) but not "new" (+1000). The
// account has no expiry and stays.
TEST_P(RelayStoreTest, PurgeDropsOnlyWhatHasLapsed) {
  ASSERT_TRUE(store->storeAccessToken({"old", account.accountId, TokenScope::Account, "", kNow, kNow + 10}));
  ASSERT_TRUE(store->storeAccessToken({"new", account.accountId, TokenScope::Account, "", kNow, kNow + 1000}));
  addRequest("req_1");
  ASSERT_TRUE(store->purgeExpired(kNow + 500));
  // Looked up at kNow, when "old" had not lapsed yet, so an empty answer means that the row is
  // gone and not merely filtered out by its expiry.
  EXPECT_FALSE(store->findAccessToken("old", kNow).value());
  EXPECT_TRUE(store->findAccessToken("new", kNow).value());
  EXPECT_FALSE(store->findApprovalRequest("req_1").value());
  EXPECT_TRUE(store->findAccount(account.accountId).value());
}

TEST_P(RelayStoreTest, InputThatLooksLikeSqlIsJustText) {
  // The quote would end a string literal if the text were pasted into a statement. It goes through
  // three columns and one lookup, and has to come back unchanged.
  const std::string hostile = "x'); DROP TABLE accounts; --";
  auto created = store->createAccount(hostile, hostile, hostile, kNow);
  ASSERT_TRUE(created);
  EXPECT_EQ(store->findAccountByEmail(hostile).value()->displayName, hostile);
  EXPECT_TRUE(store->findAccount(account.accountId).value()) << "the other account vanished";
}

// Relays sharing one database race for the same single-use things; each has one winner.
TEST_P(RelayStoreTest, TwoRelaysRacingForOneCodeSignInGrantOrApprovalSeeExactlyOneWinner) {
  // A local, so this second store is closed before the fixture releases the database.
  auto second = fresh.openAnother();
  ASSERT_TRUE(second) << second.error().description;
  RelayStore* relays[] = {store, second.value().get()};
  constexpr int kContenders = 4;  // two callers on each relay

  // Runs `attempt` on every contender at once; answers how many of them won.
  const auto winners = [&](const std::function<bool(RelayStore&)>& attempt) {
    // Threads start one after another, so each reports in through ready and spins until all four
    // have arrived. Without that, the first could be done before the last begins and nothing would
    // race.
    std::atomic<int> ready{0};
    std::atomic<int> won{0};
    std::vector<std::thread> contenders;
    for (int i = 0; i < kContenders; ++i) {
      // The relay pointer is copied into the closure because i moves on while the thread starts.
      // Contenders 0 and 2 use the first store, 1 and 3 the second.
      contenders.emplace_back([&, relay = relays[i % 2]] {
        ready.fetch_add(1);
        while (ready.load() < kContenders) std::this_thread::yield();
        if (attempt(*relay)) won.fetch_add(1);
      });
    }
    // The threads hold references to the counters and to attempt, so all must be joined before
    // this returns.
    for (auto& contender : contenders) contender.join();
    return won.load();
  };

  ASSERT_TRUE(store->storePairingCode("code", account.accountId, kNow + 600));
  EXPECT_EQ(winners([](RelayStore& relay) { return relay.claimPairingCode("code", kNow).value().has_value(); }), 1)
      << "pairing code";

  ASSERT_TRUE(store->createWebSession({"challenge", "google", "192.0.2.7", kNow, kNow + 600}));
  ASSERT_TRUE(store->completeWebSession("challenge", account.accountId, kNow));
  // Only a completed session is used up by a take, which is why it was completed before the race;
  // on a pending one there would be nothing to win.
  EXPECT_EQ(winners([](RelayStore& relay) {
              return relay.takeWebSession("challenge", kNow).value().state == WebSessionState::Completed;
            }),
            1)
      << "browser sign-in";

  addRequest("req_1");
  std::atomic<int> grantNumber{0};
  EXPECT_EQ(winners([&](RelayStore& relay) {
              // Every contender offers a grant of its own, such as "grant_2" with hash
              // "grant_2-hash", so the stored id tells whose approval went through.
              const std::string grant = "grant_" + std::to_string(grantNumber.fetch_add(1));
              return relay
                         .approveByShortCode(account.accountId, secret_tokens::hashSecret("123456"),
                                             Approver{"dev_phone", "phone-token"}, decision(grant, grant + "-hash"), kNow)
                         .value()
                         .kind == ApprovalOutcome::Kind::Approved;
            }),
            1)
      << "approval";
  // Which contender won is not known here, so the hash is rebuilt from the stored grant id by the
  // same "-hash" rule.
  const std::string grantHash = store->findApprovalRequest("req_1").value()->grantId + "-hash";
  EXPECT_EQ(winners([&](RelayStore& relay) {
              return relay.consumeGrant(grantHash, viewer.deviceId, host.deviceId, kNow).value().has_value();
            }),
            1)
      << "grant";

  // The same device registering through both relays at once stays one device.
  std::mutex idsMutex;
  std::set<std::string> ids;
  // Unlike the races above, all four calls must succeed, and the set shows whether they were given
  // the same id.
  EXPECT_EQ(winners([&](RelayStore& relay) {
              DeviceRecord phone{"", account.accountId, "viewer", "linux", "phone", "key-phone", "fp-phone", "", "", kNow};
              auto registered = relay.registerDevice(phone);
              if (!registered) return false;
              // Four threads insert into one std::set, which does no locking of its own.
              std::lock_guard lock(idsMutex);
              ids.insert(registered.value().deviceId);
              return true;
            }),
            kContenders);
  EXPECT_EQ(ids.size(), 1u) << "one key registered as several devices";
}

// The store kind becomes the last part of each test's name. GoogleTest needs these names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Stores, RelayStoreTest, ::testing::ValuesIn(storeKindsUnderTest()),
                         [](const auto& info) { return storeKindName(info.param); });

}  // namespace
}  // namespace quorvex::relay::testing
