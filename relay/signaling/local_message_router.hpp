/*
 * Declares the in-process message router and the tables it works on. Devices are found by id, by
 * account or through a credential they lent, and attach and detach must change those tables
 * together. Peers are held weakly, so the router does not keep a closed socket alive.
 */
#pragma once

#include <map>
#include <mutex>
#include <unordered_map>

#include "relay/signaling/message_router.hpp"

namespace quorvex::relay {

// The router of a single relay process: in-memory tables under one mutex.
class LocalMessageRouter final : public MessageRouter {
 public:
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

 private:
  struct Connection {
    // Identity of the socket, still comparable after the weak pointer has expired. It may dangle,
    // so it must not be dereferenced.
    const SignalingPeer* key;
    std::weak_ptr<SignalingPeer> peer;
  };
  struct Device {
    // Account and role are shared by all connections of the device; the latest attach sets them.
    std::string accountId;
    std::string role;
    std::vector<Connection> connections;  // oldest first
  };
  // Names one socket rather than a whole device, so closing the credential's owner leaves the
  // other sockets of that device alone.
  struct Borrowed {
    std::string deviceId;  // the socket's own device
    const SignalingPeer* key;
  };

  // Locks mutex_ itself, so it must not be called with the lock held.
  std::vector<std::shared_ptr<SignalingPeer>> livePeers(const std::string& accountId, const std::string& role,
                                                        const std::string& exceptDeviceId);

  std::mutex mutex_;
  std::unordered_map<std::string, Device> devices_;
  // Works as a set: the bool is always true and is not read. It holds just the devices that have
  // an entry in devices_.
  std::unordered_map<std::string, std::map<std::string, bool>> accountDevices_;  // ordered device ids
  std::unordered_map<std::string, std::int64_t> sessions_;  // key -> expiry (Unix seconds)
  // Sockets signed in with another device's token, by that device's id.
  std::unordered_multimap<std::string, Borrowed> borrowedCredentials_;
};

}  // namespace quorvex::relay
