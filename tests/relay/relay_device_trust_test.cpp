/*
 * Checks which sign-ins may add a device to an account, who hears of a new device, and what
 * removal does to its token and its socket. The tests compare a device's kept tokens, an aged
 * sign-in written into the database and a fresh login, and follow the effects through REST
 * listings and signaling sockets. The last test wraps the relay's store so that a removal happens
 * in the middle of a sign-in, a moment too short to hit by timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "relay/relay_settings.hpp"
#include "relay/security/secret_tokens.hpp"
#include "relay/store/sqlite_relay_store.hpp"
#include "tests/relay/forwarding_relay_store.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

constexpr const char* kEmail = "ada@example.com";
constexpr const char* kPassword = "correct horse";

// Returns the bare status so that refusals can be checked, and leaves `device` unchanged. Use
// relay.registerDevice when the registration has to succeed and the device should receive its ID
// and token.
unsigned registrationStatus(RelayFixture& relay, const std::string& token, const std::string& accountId,
                            const TestDevice& device) {
  return relay.post("/v1/remote/devices/register", device.registrationBody(accountId, unixSecondsNow(), "Stranger"), token)
      .status;
}

// A sign-in made `ageSec` ago, written straight into the relay's database.
std::string signInMadeAgo(const RelayFixture& relay, const std::string& accountId, std::int64_t ageSec) {
  // Opens a second connection to the database file of the running relay, so the record is visible
  // to it without a restart.
  auto store = SqliteRelayStore::open(relay.databasePath());
  // Throws because gtest's ASSERT macros work only in functions that return void; the exception
  // fails the calling test.
  if (!store) throw std::runtime_error(store.error().description);
  const std::string token = secret_tokens::newAccessToken();
  // Creation and expiry move back together, so the token looks like a real older sign-in. It
  // remains valid as long as `ageSec` is below the token lifetime.
  const std::int64_t created = unixSecondsNow() - ageSec;
  // The store receives only the hash, and the caller gets the token itself. The empty string
  // leaves the record without a device, as befits account scope.
  const AccessTokenRecord record{secret_tokens::hashSecret(token), accountId, TokenScope::Account, "", created,
                                 created + kAccessTokenLifetimeSec};
  if (!store.value()->storeAccessToken(record)) throw std::runtime_error("could not store the sign-in");
  return token;
}

// Returns the first entry with this ID, or JSON null when there is none, so callers test absence
// with is_null(). The list is expected under the key "devices".
Json deviceListed(const Json& listing, const std::string& deviceId) {
  for (const Json& device : listing["devices"]) {
    if (device.value("deviceId", "") == deviceId) return device;
  }
  return nullptr;
}

TEST(RelayDeviceTrust, AddingADeviceNeedsAFreshSignIn) {
  RelayFixture relay;
  SignedInAccount a{relay, kEmail};
  const TestDevice stranger = TestDevice::generate("viewer");

  // A kept token, however it was made, adds no viewer: that viewer would approve the
  // requests of the device whose token was stolen.
  const std::string staleSignIn = signInMadeAgo(relay, a.accountId, kFreshSignInWindowSec + 60);
  const std::pair<const char*, std::string> refused[] = {
      {"the first viewer's token", a.viewer.accessToken},
      {"the phone's token", a.phone.accessToken},
      {"the sign-in the first viewer registered with", a.token},
      {"a sign-in made more than ten minutes ago", staleSignIn},
  };
  // The third token is recent and is refused all the same, because it has already registered a
  // viewer. Age is thus not the only thing that counts.
  for (const auto& [what, token] : refused) {
    EXPECT_EQ(registrationStatus(relay, token, a.accountId, stranger), 403u) << what << " added a viewer";
  }
  // A device registering its own key again adds nothing and stays possible.
  TestDevice again = a.viewer;
  // `again` is a copy with the same key. registerDevice writes the returned ID into the copy, so
  // comparing it with the original shows whether the relay recognised the key.
  relay.registerDevice(a.viewer.accessToken, a.accountId, again, "Laptop");
  EXPECT_EQ(again.deviceId, a.viewer.deviceId);
  TestDevice hostAgain = a.host;
  // The very token that was refused for the stranger is accepted here, since the host's key is
  // already known.
  relay.registerDevice(staleSignIn, a.accountId, hostAgain, "Office Mac");
  EXPECT_EQ(hostAgain.deviceId, a.host.deviceId) << "an old sign-in could not register a known key again";

  // A fresh sign-in adds the device.
  TestDevice added = stranger;
  // Same stranger, same request body layout, only a new login: the 200 shows that the earlier
  // refusals were about the tokens.
  EXPECT_EQ(registrationStatus(relay, relay.login(kEmail, kPassword), a.accountId, added), 200u);
}

TEST(RelayDeviceTrust, ANewDeviceIsAnnouncedListedAndRemovable) {
  RelayFixture relay;
  SignedInAccount a{relay, kEmail};
  SignalingClient laptop(relay.port());
  // Both sockets must be signed in before the tablet registers, or there would be nobody to
  // announce it to.
  ASSERT_TRUE(laptop.authenticate(a.viewer));
  SignalingClient host(relay.port());
  ASSERT_TRUE(host.authenticate(a.host));

  TestDevice tablet = TestDevice::generate("viewer");
  relay.registerDevice(relay.login(kEmail, kPassword), a.accountId, tablet, "Tablet");
  const auto announced = laptop.nextOfType("device_added");
  ASSERT_TRUE(announced) << "the account's viewer did not hear of the new device";
  EXPECT_EQ((*announced)["deviceId"], tablet.deviceId);
  EXPECT_EQ((*announced)["deviceName"], "Tablet");
  EXPECT_EQ((*announced)["role"], "viewer");
  // Absence can only be shown by waiting, here for 300 ms. The laptop has already received its
  // announcement by now, so one for the host would be due as well.
  EXPECT_FALSE(host.nextOfType("device_added", std::chrono::milliseconds(300))) << "a host was told of a device";

  // Registering a known key again announces nothing.
  TestDevice tabletAgain = tablet;
  relay.registerDevice(tablet.accessToken, a.accountId, tabletAgain, "Tablet");
  EXPECT_FALSE(laptop.nextOfType("device_added", std::chrono::milliseconds(300)));

  // Every device is listed with its role, viewers too, and can be removed by another viewer.
  const Json listing = relay.get("/v1/remote/devices", a.viewer.accessToken).json();
  for (const TestDevice* device : {&a.viewer, &a.phone, &a.host, &tablet}) {
    const Json listed = deviceListed(listing, device->deviceId);
    ASSERT_FALSE(listed.is_null()) << device->role << " " << device->deviceId << " is not listed";
    EXPECT_EQ(listed["role"], device->role);
  }
  // deviceListed looks under "devices", so the separate "hosts" array is wrapped in an object with
  // that key.
  EXPECT_TRUE(deviceListed(Json{{"devices", listing["hosts"]}}, tablet.deviceId).is_null()) << "a viewer among hosts";
  ASSERT_EQ(relay.del("/v1/remote/devices/" + tablet.deviceId, a.viewer.accessToken).status, 200u);
  EXPECT_TRUE(deviceListed(relay.get("/v1/remote/devices", a.viewer.accessToken).json(), tablet.deviceId).is_null());
  // Removing the tablet also ends its token: the call gets 401 and not just a listing without the
  // tablet.
  EXPECT_EQ(relay.get("/v1/remote/devices", tablet.accessToken).status, 401u);
}

// Runs `during` once, inside the first look-up of `deviceId`, after the store answered it:
// whatever `during` does happens between a sign-in's check and its socket joining.
class InterleavingStore final : public ForwardingRelayStore {
 public:
  using ForwardingRelayStore::ForwardingRelayStore;

  // Set both fields under one lock, so a look-up on another thread cannot pair the new ID with the
  // old callback. Arming again replaces a callback that has not run.
  void arm(std::string deviceId, std::function<void()> during) {
    std::lock_guard lock(mutex_);
    deviceId_ = std::move(deviceId);
    during_ = std::move(during);
  }

  // Asks the wrapped store first and keeps that answer, then runs the callback, then returns the
  // kept answer. The caller thus goes on with a device record that the callback may have deleted
  // in the meantime.
  Result<std::optional<DeviceRecord>> findDevice(const std::string& deviceId) override {
    auto found = ForwardingRelayStore::findDevice(deviceId);
    std::function<void()> during;
    {
      std::lock_guard lock(mutex_);
      // Taking the callback out under the lock makes it run once at most. Later look-ups of the
      // same ID, even those the callback itself causes, find it empty.
      if (deviceId == deviceId_) during = std::exchange(during_, nullptr);
    }
    // Runs after the lock is released. The callback deletes the device through the relay, and a
    // look-up on that path would otherwise wait for a mutex that this call still holds.
    if (during) during();
    return found;
  }

 private:
  std::mutex mutex_;
  std::string deviceId_;
  std::function<void()> during_;
};

TEST(RelayDeviceTrust, ASignInRacingTheRemovalOfItsDeviceIsClosed) {
  std::shared_ptr<InterleavingStore> store;
  // The factory receives the relay's own store and returns the wrapper around it. `store` shares
  // ownership, which lets the test arm the wrapper later.
  RelayFixture relay({}, [&store](std::shared_ptr<RelayStore> inner) {
    store = std::make_shared<InterleavingStore>(std::move(inner));
    return store;
  });
  SignedInAccount a{relay, kEmail};
  SignalingClient laptop(relay.port());
  ASSERT_TRUE(laptop.authenticate(a.viewer));

  // Atomic because the callback can run on a relay thread while the test thread reads the result.
  std::atomic<unsigned> removal{0};
  // Armed only now, after the set-up and the laptop's sign-in, so the first matching look-up
  // belongs to the phone's sign-in below.
  store->arm(a.phone.deviceId, [&] {
    removal = relay.del("/v1/remote/devices/" + a.phone.deviceId, a.viewer.accessToken).status;
  });
  SignalingClient phone(relay.port());
  // The result is ignored on purpose: the sign-in may or may not be confirmed before the close.
  // What counts is that the socket does not survive.
  phone.authenticate(a.phone);
  // Without a removal that ran and succeeded during the sign-in, the close code below would say
  // nothing about the race.
  ASSERT_EQ(removal.load(), 200u) << "the removal did not run during the sign-in";
  EXPECT_EQ(phone.closeCode(), 4003) << "the removed device's socket stayed open";
  const Json listing = relay.get("/v1/remote/devices", a.viewer.accessToken).json();
  EXPECT_TRUE(deviceListed(listing, a.phone.deviceId).is_null());
}

}  // namespace
}  // namespace quorvex::relay::testing
