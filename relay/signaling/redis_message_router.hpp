#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol/result.hpp"
#include "relay/signaling/local_message_router.hpp"
#include "relay/signaling/redis_connection.hpp"

namespace quorvex::relay {

// The router of one relay among several that share a Redis. Sockets of this relay live in a
// local table as before; Redis holds who is connected where (presence entries that count only
// while their relay renews its heartbeat, so a relay that dies takes its devices offline),
// each relay listens on a channel of its own for messages to its sockets, and closes reach
// every relay through one shared channel.
class RedisMessageRouter final : public MessageRouter {
 public:
  struct Settings {
    std::string url;
    // How long a device stays listed after its relay stopped renewing.
    std::chrono::milliseconds presenceTtl{15'000};
    int connections = 4;
  };

  // Connects and subscribes before answering, so no message for this relay is missed.
  static Result<std::unique_ptr<RedisMessageRouter>> start(const Settings& settings);
  ~RedisMessageRouter() override;

  bool attach(const PeerIdentity& identity, std::weak_ptr<SignalingPeer> peer) override;
  bool detach(const PeerIdentity& identity, const SignalingPeer* peer) override;
  bool sendToDevice(const std::string& deviceId, std::shared_ptr<const std::string> text) override;
  void sendToAccount(const std::string& accountId, const std::string& role, const std::string& exceptDeviceId,
                     std::shared_ptr<const std::string> text) override;
  std::vector<std::string> onlineDeviceIds(const std::string& accountId) override;
  bool isOnline(const std::string& deviceId) override;
  void closeDevice(const std::string& deviceId, std::uint16_t code, const std::string& reason) override;
  void closeAccount(const std::string& accountId, std::uint16_t code, const std::string& reason) override;
  void openSession(const std::string& sessionId, const SessionLink& link, std::int64_t expiresAt) override;
  bool sessionLinks(const std::string& sessionId, const std::string& deviceA, const std::string& deviceB,
                    std::int64_t now) override;
  void endSession(const std::string& sessionId, const std::string& deviceA, const std::string& deviceB) override;
  void setPresenceListener(std::function<void(const std::string& accountId)> listener) override;

  const std::string& relayId() const { return relayId_; }

 private:
  struct Held {
    std::string accountId;
    std::string role;
  };
  class Pool;

  RedisMessageRouter(const Settings& settings, RedisEndpoint endpoint);

  Result<std::vector<RedisReply>> run(const std::vector<std::vector<std::string>>& commands);
  std::int64_t nowMs() const;
  std::vector<std::vector<std::string>> presenceCommands(const std::vector<std::pair<std::string, Held>>& devices) const;
  std::pair<std::vector<std::string>, std::set<std::string>> membersOnLiveRelays(const std::string& key);
  void publish(const std::string& channel, const std::string& payload);
  void receive(const std::string& payload);
  void listen(std::unique_ptr<RedisConnection> subscriber);
  void keepPresence();
  void renew();
  void sweepDeadRelays();
  void reportBusFault(const Error& error);

  const Settings settings_;
  const RedisEndpoint endpoint_;
  const std::string relayId_;
  std::int64_t clockOffsetMs_ = 0;  // Redis time minus ours: every relay measures expiry on one clock
  std::unique_ptr<Pool> pool_;
  LocalMessageRouter local_;

  std::mutex presenceMutex_;  // keeps a device's local state and its Redis entries in step
  std::map<std::string, Held> held_;

  std::mutex listenerMutex_;
  std::function<void(const std::string&)> presenceListener_;

  std::mutex lifeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  RedisConnection* subscriber_ = nullptr;  // the listening connection, for shutdown()
  std::thread listener_;
  std::thread keeper_;
};

}  // namespace quorvex::relay
