/*
 * Joins one relay's local socket table with presence, sessions and messages shared through Redis.
 * Queries and sends try the local table first and then use Redis, where an entry counts only if
 * its relay's heartbeat is still in the future. Commands go through a pool of connections, while a
 * separate subscribed connection feeds a listener thread that hands messages from other relays to
 * the local table. A keeper thread renews the heartbeat and clears up after relays whose heartbeat
 * lapsed. start() must subscribe and write the first heartbeat before the threads run, and the
 * destructor joins both threads before the members go.
 */
#include "relay/signaling/redis_message_router.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "common/protocol/bytes.hpp"
#include "common/protocol/secure_random.hpp"
#include "relay/relay_log.hpp"
#include "relay/relay_settings.hpp"

namespace quorvex::relay {
namespace {

using Json = nlohmann::json;
using Commands = std::vector<std::vector<std::string>>;

// Limits the connect and also each wait for a reply on a pooled connection.
constexpr std::chrono::milliseconds kBusTimeout{2'000};
constexpr std::chrono::milliseconds kReconnectWait{500};
// Presence is renewed this many times per time-to-live, so one late renewal loses nothing.
constexpr int kRenewalsPerTtl = 3;
// Devices per pipeline when renew() rewrites entries; at three commands each, a batch holds up to
// 1500 commands.
constexpr std::size_t kRewriteBatch = 500;

// A presence entry counts while its relay's heartbeat has not lapsed: renewing one relay's
// entry keeps all of its devices listed, whatever their number.
constexpr const char* kRelaysKey = "quorvex:relays";         // relay id -> heartbeat expiry (ms)
// Has the same text as the key above without a clash, since Redis keeps channel names apart from
// keys.
constexpr const char* kBroadcastChannel = "quorvex:relays";  // closes that every relay applies

// Three sets describe presence. The account set holds "device relay role", the device set holds
// relay ids, and the relay's own set holds "account device role", which lets another relay find
// what to remove once this one is gone.
std::string accountKey(const std::string& accountId) { return "quorvex:online:account:" + accountId; }
std::string deviceKey(const std::string& deviceId) { return "quorvex:online:device:" + deviceId; }
std::string relayDevicesKey(const std::string& relayId) { return "quorvex:relay:" + relayId + ":devices"; }
std::string relayChannel(const std::string& relayId) { return "quorvex:relay:" + relayId; }
// The viewer comes first and the host second. Callers that don't know which device is which have
// to try both orders.
std::string sessionKey(const std::string& sessionId, const std::string& viewerId, const std::string& hostId) {
  return "quorvex:session:" + sessionId + '\n' + viewerId + '\n' + hostId;
}

// Ids issued by the relay hold no spaces, so entries are space-separated fields.
std::vector<std::string> fields(const std::string& entry) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= lets an empty last field through: "d1 r1 " still yields three parts, so an entry with
  // an empty role passes the size checks of the callers.
  while (start <= entry.size()) {
    const auto space = entry.find(' ', start);
    parts.push_back(entry.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return parts;
}

// A failed run or a missing reply gives an empty list, so callers treat a bus fault like an empty
// set.
std::vector<std::string> texts(const Result<std::vector<RedisReply>>& replies, std::size_t index = 0) {
  std::vector<std::string> out;
  if (!replies || replies.value().size() <= index) return out;
  for (const RedisReply& element : replies.value()[index].elements) out.push_back(element.text);
  return out;
}

}  // namespace

// A few command connections, each used by one caller at a time; a broken one is replaced on
// the next borrow.
class RedisMessageRouter::Pool {
 public:
  // At least one slot, as run() would otherwise wait forever for a connection.
  Pool(RedisEndpoint endpoint, int capacity) : endpoint_(std::move(endpoint)), capacity_(std::max(1, capacity)) {}

  // Borrows an idle connection or claims a free slot, and waits while all slots are taken. The
  // slot is counted under the lock but the connect happens outside it, so a slow connect doesn't
  // hold up callers that can use an idle connection.
  Result<std::vector<RedisReply>> run(const Commands& commands) {
    std::unique_ptr<RedisConnection> connection;
    {
      std::unique_lock lock(mutex_);
      returned_.wait(lock, [this] { return !idle_.empty() || open_ < capacity_; });
      if (!idle_.empty()) {
        connection = std::move(idle_.back());
        idle_.pop_back();
      } else {
        ++open_;
      }
    }
    if (!connection) {
      auto connected = RedisConnection::connect(endpoint_, kBusTimeout);
      if (!connected) {
        // Frees the slot claimed above; otherwise each failed connect would shrink the pool until
        // run() blocked for good.
        giveBack(nullptr);
        return connected.error();
      }
      connection = std::move(connected).value();
    }
    auto replies = connection->pipeline(commands);
    // Health decides, not the result: a refused command returns its connection to the pool, while
    // an I/O error drops it and frees the slot. The failed commands are not sent again.
    giveBack(connection->healthy() ? std::move(connection) : nullptr);
    return replies;
  }

 private:
  void giveBack(std::unique_ptr<RedisConnection> connection) {
    std::lock_guard lock(mutex_);
    if (connection) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
    // Either outcome can let one waiter go on: an idle connection or a free slot.
    returned_.notify_one();
  }

  const RedisEndpoint endpoint_;
  const int capacity_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<RedisConnection>> idle_;
  // Connections idle, lent out or being opened; never above capacity_.
  int open_ = 0;
};

// On an early error return the router is destroyed before its threads exist, which is why the
// destructor tests joinable().
Result<std::unique_ptr<RedisMessageRouter>> RedisMessageRouter::start(const Settings& settings) {
  auto endpoint = parseRedisUrl(settings.url);
  if (!endpoint) return endpoint.error();
  std::unique_ptr<RedisMessageRouter> router(new RedisMessageRouter(settings, endpoint.value()));
  auto time = router->run({{"TIME"}});
  if (!time) return time.error();
  const auto& parts = time.value().front().elements;
  if (parts.size() == 2) {
    // TIME answers seconds and microseconds as text: "100" and "250000" make 100250 ms. If our
    // clock reads 100100, the offset is 150. It is set before the threads start and not changed
    // later, so nowMs() reads it without a lock.
    const std::int64_t redisMs = std::stoll(parts[0].text) * 1000 + std::stoll(parts[1].text) / 1000;
    const std::int64_t ourMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    router->clockOffsetMs_ = redisMs - ourMs;
  }
  auto subscriber = RedisConnection::connect(router->endpoint_, kBusTimeout);
  if (!subscriber) return subscriber.error();
  auto subscribed = subscriber.value()->pipeline({{"SUBSCRIBE", relayChannel(router->relayId_), kBroadcastChannel}});
  if (!subscribed) return subscribed.error();
  // SUBSCRIBE with two channels answers twice; the pipeline read the first.
  if (auto second = subscriber.value()->nextPush(); !second) return second.error();
  // The first heartbeat is written before any device can attach; entries of a relay missing from
  // the list would not count. No devices are held yet, so nothing is rewritten here.
  router->renew();
  // The threads keep a plain pointer to the router, which stays valid because the destructor joins
  // them.
  router->listener_ = std::thread([raw = router.get(), connection = std::move(subscriber).value()]() mutable {
    raw->listen(std::move(connection));
  });
  router->keeper_ = std::thread([raw = router.get()] { raw->keepPresence(); });
  return router;
}

// The pool is built from the member endpoint_, as the parameter has been moved from by then;
// endpoint_ must therefore stay declared before pool_. The id is 16 hex digits, so it holds no
// space that would break the entries, and it is new at each start: entries of an earlier run
// belong to another id and are left to a sweep.
RedisMessageRouter::RedisMessageRouter(const Settings& settings, RedisEndpoint endpoint)
    : settings_(settings),
      endpoint_(std::move(endpoint)),
      relayId_(toHexLower(secureRandomBytes(8))),
      pool_(std::make_unique<Pool>(endpoint_, settings.connections)) {}

RedisMessageRouter::~RedisMessageRouter() {
  {
    std::lock_guard lock(lifeMutex_);
    stopping_ = true;
    // Done under the lock with which listen() sets and clears subscriber_, so the pointer is
    // either null or a live connection. Without the shutdown the join below could wait forever for
    // a push.
    if (subscriber_ != nullptr) subscriber_->shutdown();
  }
  wake_.notify_all();
  if (listener_.joinable()) listener_.join();
  // The keeper has to end before the score is set to 0, or a late renew() could move it into the
  // future again.
  if (keeper_.joinable()) keeper_.join();
  // Marked as lapsed: the next sweep of another relay takes this relay's devices offline and
  // tells their accounts.
  (void)run({{"ZADD", kRelaysKey, "0", relayId_}});
}

// Logs a fault and still returns it, so callers may drop the result. On success there is one reply
// per command, which is what lets callers use front(). One refused command turns the whole result
// into an error, even if the others took effect.
Result<std::vector<RedisReply>> RedisMessageRouter::run(const Commands& commands) {
  auto replies = pool_->run(commands);
  if (!replies) reportBusFault(replies.error());
  return replies;
}

void RedisMessageRouter::reportBusFault(const Error& error) {
  logRelayProblem("bus fault: " + error.description);
}

std::int64_t RedisMessageRouter::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         clockOffsetMs_;
}

// Device d1 of account a1 with role host on relay r1 adds "d1 r1 host" to the account set, "r1" to
// the device set and "a1 d1 host" to the relay's set. detach() and sweepDeadRelays() rebuild these
// exact texts to remove them, so a change of format has to be made in all three places. Adding a
// member twice has no effect, so entries can be written again.
Commands RedisMessageRouter::presenceCommands(const std::vector<std::pair<std::string, Held>>& devices) const {
  Commands commands;
  for (const auto& [deviceId, held] : devices) {
    commands.push_back({"SADD", accountKey(held.accountId), deviceId + ' ' + relayId_ + ' ' + held.role});
    commands.push_back({"SADD", deviceKey(deviceId), relayId_});
    commands.push_back({"SADD", relayDevicesKey(relayId_), held.accountId + ' ' + deviceId + ' ' + held.role});
  }
  return commands;
}

// The members of a set together with the relays alive now, in one round trip.
std::pair<std::vector<std::string>, std::set<std::string>> RedisMessageRouter::membersOnLiveRelays(
    const std::string& key) {
  // Scores are expiry times: at 10000 a relay with 12000 is live and one with 9000 is not. On a
  // bus fault both results are empty, which leaves callers with only the local table's answer.
  auto replies = run({{"SMEMBERS", key}, {"ZRANGEBYSCORE", kRelaysKey, std::to_string(nowMs()), "+inf"}});
  const auto live = texts(replies, 1);
  return {texts(replies, 0), std::set<std::string>(live.begin(), live.end())};
}

bool RedisMessageRouter::attach(const PeerIdentity& identity, std::weak_ptr<SignalingPeer> peer) {
  // Held across the Redis call too, so that an attach and a detach of the same device reach Redis
  // in the order in which they changed the local table.
  std::lock_guard lock(presenceMutex_);
  const bool cameOnline = local_.attach(identity, std::move(peer));
  if (cameOnline) {
    const Held held{identity.accountId, identity.role};
    // Remembered here because renew() rebuilds the Redis entries from held_ if another relay has
    // cleared them.
    held_[identity.deviceId] = held;
    (void)run(presenceCommands({{identity.deviceId, held}}));
  }
  return cameOnline;
}

bool RedisMessageRouter::detach(const PeerIdentity& identity, const SignalingPeer* peer) {
  std::lock_guard lock(presenceMutex_);
  const bool wentOffline = local_.detach(identity, peer);
  // While the device has another socket on this relay, its entries stay. The role must be the one
  // given to attach(), since SREM removes only an identical text.
  if (wentOffline) {
    held_.erase(identity.deviceId);
    (void)run({{"SREM", accountKey(identity.accountId), identity.deviceId + ' ' + relayId_ + ' ' + identity.role},
               {"SREM", deviceKey(identity.deviceId), relayId_},
               {"SREM", relayDevicesKey(relayId_), identity.accountId + ' ' + identity.deviceId + ' ' + identity.role}});
  }
  return wentOffline;
}

// Stops at the first relay that takes the message, so it isn't published to several relays when
// the device is listed on more than one.
bool RedisMessageRouter::sendToDevice(const std::string& deviceId, std::shared_ptr<const std::string> text) {
  if (local_.sendToDevice(deviceId, text)) return true;
  const auto [relays, live] = membersOnLiveRelays(deviceKey(deviceId));
  const std::string payload = Json{{"kind", "device"}, {"deviceId", deviceId}, {"text", *text}}.dump();
  for (const std::string& relay : relays) {
    if (relay == relayId_ || !live.contains(relay)) continue;
    auto published = run({{"PUBLISH", relayChannel(relay), payload}});
    // PUBLISH answers the number of subscribers reached. More than 0 means that the relay was
    // listening, not that the device's socket was still there.
    if (published && published.value().front().integer > 0) return true;
  }
  return false;
}

// Collects relays rather than devices, so a relay with two matching devices gets one message. Role
// and excepted device travel in the payload because the receiving relay picks the sockets itself.
void RedisMessageRouter::sendToAccount(const std::string& accountId, const std::string& role,
                                       const std::string& exceptDeviceId, std::shared_ptr<const std::string> text) {
  local_.sendToAccount(accountId, role, exceptDeviceId, text);
  std::set<std::string> relays;
  const auto [entries, live] = membersOnLiveRelays(accountKey(accountId));
  for (const std::string& entry : entries) {
    const auto parts = fields(entry);  // device, relay, role
    // This relay is skipped because its sockets were served by the local call above.
    if (parts.size() != 3 || parts[1] == relayId_ || !live.contains(parts[1]) || parts[0] == exceptDeviceId) continue;
    if (!role.empty() && parts[2] != role) continue;
    relays.insert(parts[1]);
  }
  if (relays.empty()) return;
  const std::string payload = Json{{"kind", "account"},
                                   {"accountId", accountId},
                                   {"role", role},
                                   {"exceptDeviceId", exceptDeviceId},
                                   {"text", *text}}
                                  .dump();
  for (const std::string& relay : relays) publish(relayChannel(relay), payload);
}

std::vector<std::string> RedisMessageRouter::onlineDeviceIds(const std::string& accountId) {
  // The set merges a device that is listed both locally and in Redis, or on several relays, and
  // makes the result sorted.
  std::set<std::string> ids;
  for (std::string& id : local_.onlineDeviceIds(accountId)) ids.insert(std::move(id));
  const auto [entries, live] = membersOnLiveRelays(accountKey(accountId));
  for (const std::string& entry : entries) {
    const auto parts = fields(entry);
    if (parts.size() == 3 && live.contains(parts[1])) ids.insert(parts[0]);
  }
  return {ids.begin(), ids.end()};
}

bool RedisMessageRouter::isOnline(const std::string& deviceId) {
  if (local_.isOnline(deviceId)) return true;
  const auto [relays, live] = membersOnLiveRelays(deviceKey(deviceId));
  return std::any_of(relays.begin(), relays.end(), [&live](const std::string& relay) { return live.contains(relay); });
}

// Goes to all relays instead of those listed for the device: a socket signed in with a token bound
// to this device may belong to another device id, and presence entries don't record that binding.
void RedisMessageRouter::closeDevice(const std::string& deviceId, std::uint16_t code, const std::string& reason) {
  local_.closeDevice(deviceId, code, reason);
  publish(kBroadcastChannel, Json{{"kind", "close_device"},
                                  {"from", relayId_},
                                  {"deviceId", deviceId},
                                  {"code", code},
                                  {"reason", reason}}
                                 .dump());
}

void RedisMessageRouter::closeAccount(const std::string& accountId, std::uint16_t code, const std::string& reason) {
  // Local sockets are closed directly; the broadcast also comes back to this relay, where
  // receive() drops it by its "from" field.
  local_.closeAccount(accountId, code, reason);
  publish(kBroadcastChannel, Json{{"kind", "close_account"},
                                  {"from", relayId_},
                                  {"accountId", accountId},
                                  {"code", code},
                                  {"reason", reason}}
                                 .dump());
}

void RedisMessageRouter::openSession(const std::string& sessionId, const SessionLink& link, std::int64_t expiresAt) {
  local_.openSession(sessionId, link, expiresAt);
  // EX takes only a positive number of seconds. With expiresAt 100 at time 130 the difference is
  // -30, so 1 is used.
  const std::int64_t lifetime = std::max<std::int64_t>(1, expiresAt - unixSecondsNow());
  (void)run({{"SET", sessionKey(sessionId, link.viewerDeviceId, link.hostDeviceId), "1", "EX",
              std::to_string(lifetime)}});
}

bool RedisMessageRouter::sessionLinks(const std::string& sessionId, const std::string& deviceA,
                                      const std::string& deviceB, std::int64_t now) {
  if (local_.sessionLinks(sessionId, deviceA, deviceB, now)) return true;
  // EXISTS counts the keys found, so either order of the two devices is enough. now matters only
  // to the local table, as Redis drops the key by itself when its time is up; a bus fault answers
  // false.
  auto found = run({{"EXISTS", sessionKey(sessionId, deviceA, deviceB), sessionKey(sessionId, deviceB, deviceA)}});
  return found && found.value().front().integer > 0;
}

void RedisMessageRouter::endSession(const std::string& sessionId, const std::string& deviceA,
                                    const std::string& deviceB) {
  local_.endSession(sessionId, deviceA, deviceB);
  (void)run({{"DEL", sessionKey(sessionId, deviceA, deviceB), sessionKey(sessionId, deviceB, deviceA)}});
}

// The lock is needed because the keeper thread reads the listener during a sweep.
void RedisMessageRouter::setPresenceListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(listenerMutex_);
  presenceListener_ = std::move(listener);
}

void RedisMessageRouter::publish(const std::string& channel, const std::string& payload) {
  (void)run({{"PUBLISH", channel, payload}});
}

// A message from another relay, for sockets of this one. Anything malformed is dropped.
void RedisMessageRouter::receive(const std::string& payload) {
  // With exceptions off, broken JSON gives a discarded value, which fails the is_object() test.
  // contains() must come before the lookup, as operator[] on a const object requires that the key
  // exists.
  const Json message = Json::parse(payload, nullptr, false);
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) return;
  const auto text = [&](const char* key) {
    const auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const std::string kind = text("kind");
  if (kind == "device") {
    // Delivers through the local table only; publishing again from here could send a message round
    // between relays.
    local_.sendToDevice(text("deviceId"), std::make_shared<const std::string>(text("text")));
  } else if (kind == "account") {
    local_.sendToAccount(text("accountId"), text("role"), text("exceptDeviceId"),
                         std::make_shared<const std::string>(text("text")));
  } else if ((kind == "close_device" || kind == "close_account") && text("from") != relayId_) {
    const auto code = message.find("code");
    // Checked before narrowing to 16 bits, where 70000 would turn into 4464. Negative and
    // fractional numbers fail the unsigned test.
    if (code == message.end() || !code->is_number_unsigned() || code->get<std::uint64_t>() > 0xFFFF) return;
    if (kind == "close_device") {
      local_.closeDevice(text("deviceId"), code->get<std::uint16_t>(), text("reason"));
    } else {
      local_.closeAccount(text("accountId"), code->get<std::uint16_t>(), text("reason"));
    }
  }
}

void RedisMessageRouter::listen(std::unique_ptr<RedisConnection> subscriber) {
  while (true) {
    {
      std::lock_guard lock(lifeMutex_);
      // Tested in the same locked step that publishes the pointer: a stop either is seen here or
      // finds the connection to shut down.
      if (stopping_) return;
      subscriber_ = subscriber.get();
    }
    while (true) {
      auto push = subscriber->nextPush();
      if (!push) break;
      const auto& parts = push.value().elements;
      // A published message arrives as three parts: "message", the channel and the payload. Other
      // pushes, such as subscription confirmations, are passed over.
      if (parts.size() == 3 && parts[0].text == "message") receive(parts[2].text);
    }
    {
      std::unique_lock lock(lifeMutex_);
      // Cleared before the connection is freed below, so the destructor can't shut down a
      // connection that no longer exists.
      subscriber_ = nullptr;
      if (stopping_) return;
      reportBusFault(Error{"QuorvexRelay.Bus", 1, "Redis subscription lost; reconnecting"});
      // Waits on wake_ instead of sleeping, so the destructor can cut the pause short.
      wake_.wait_for(lock, kReconnectWait, [this] { return stopping_; });
      if (stopping_) return;
    }
    subscriber.reset();
    auto connected = RedisConnection::connect(endpoint_, kBusTimeout);
    if (!connected) continue;
    auto subscribed = connected.value()->pipeline({{"SUBSCRIBE", relayChannel(relayId_), kBroadcastChannel}});
    if (!subscribed || !connected.value()->nextPush()) continue;
    subscriber = std::move(connected).value();
  }
}

void RedisMessageRouter::keepPresence() {
  // The default 15000 ms gives a renewal every 5000 ms. The floor keeps a tiny time-to-live from
  // making the loop spin: 150 ms would give 50, so 100 is used.
  const auto interval = std::max(std::chrono::milliseconds(100), settings_.presenceTtl / kRenewalsPerTtl);
  std::unique_lock lock(lifeMutex_);
  while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
    // Renewing and sweeping wait on the network, and the destructor needs this mutex to signal the
    // stop. A stop set meanwhile is noticed at once, as the predicate is tested before the wait.
    lock.unlock();
    renew();
    sweepDeadRelays();
    lock.lock();
  }
}

void RedisMessageRouter::renew() {
  const std::int64_t expiresAt = nowMs() + settings_.presenceTtl.count();
  // ZADD answers how many members it added: 0 when it only moved the expiry of a listed relay,
  // which is the usual case and ends the method.
  auto renewed = run({{"ZADD", kRelaysKey, std::to_string(expiresAt), relayId_}});
  // One new member: another relay took this one for dead (it renewed too late) and cleared
  // its entries; write them again.
  if (!renewed || renewed.value().front().integer != 1) return;
  std::vector<std::pair<std::string, Held>> devices;
  {
    std::lock_guard lock(presenceMutex_);
    devices.assign(held_.begin(), held_.end());
  }
  // 1200 devices go out as 500, 500 and 200.
  for (std::size_t first = 0; first < devices.size(); first += kRewriteBatch) {
    const auto last = std::min(devices.size(), first + kRewriteBatch);
    (void)run(presenceCommands({devices.begin() + first, devices.begin() + last}));
  }
}

// A relay that stopped renewing is gone: one surviving relay (whoever removes it from the
// list first) clears its entries and tells the accounts that had devices on it.
void RedisMessageRouter::sweepDeadRelays() {
  for (const std::string& relay : texts(run({{"ZRANGEBYSCORE", kRelaysKey, "-inf", std::to_string(nowMs())}}))) {
    if (relay == relayId_) continue;
    auto claimed = run({{"ZREM", kRelaysKey, relay}});
    // ZREM answers 1 only to the relay that really removed the member, so when several sweep at
    // once the others skip it and the accounts are told by one relay.
    if (!claimed || claimed.value().front().integer != 1) continue;
    const std::string devicesKey = relayDevicesKey(relay);
    std::set<std::string> accounts;
    Commands removals;
    for (const std::string& entry : texts(run({{"SMEMBERS", devicesKey}}))) {
      const auto parts = fields(entry);  // account, device, role
      if (parts.size() != 3) continue;
      accounts.insert(parts[0]);
      // For the dead relay r9, "a1 d1 host" becomes "d1 r9 host", the text stored in the account
      // set. Entries of the same device on other relays differ in the relay field and stay.
      removals.push_back({"SREM", accountKey(parts[0]), parts[1] + ' ' + relay + ' ' + parts[2]});
      removals.push_back({"SREM", deviceKey(parts[1]), relay});
    }
    removals.push_back({"DEL", devicesKey});
    (void)run(removals);
    std::function<void(const std::string&)> listener;
    {
      std::lock_guard lock(listenerMutex_);
      // Copied so that the calls below run without the lock, on the keeper thread. No router mutex
      // is held at that point, so a listener can query the router, and it finds the entries
      // already removed. An account is named once per dead relay, however many devices it had
      // there.
      listener = presenceListener_;
    }
    if (!listener) continue;
    for (const std::string& accountId : accounts) listener(accountId);
  }
}

}  // namespace quorvex::relay
