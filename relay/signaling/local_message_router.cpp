/*
 * Keeps track of which devices have open sockets in this process and passes messages and close
 * requests to them. attach and detach maintain the device, account and borrowed-credential tables
 * together, and the send and close methods look their targets up there. Those methods gather
 * owning pointers under the mutex and call the peers only after releasing it, so a peer may call
 * back into the router without deadlock. A separate table records which pairs of devices a session
 * links, and until when.
 */
#include "relay/signaling/local_message_router.hpp"

#include <algorithm>

#include "relay/relay_settings.hpp"

namespace quorvex::relay {

bool LocalMessageRouter::attach(const PeerIdentity& identity, std::weak_ptr<SignalingPeer> peer) {
  std::lock_guard lock(mutex_);
  Device& device = devices_[identity.deviceId];
  device.accountId = identity.accountId;
  device.role = identity.role;
  // Must be read before the push below: only the first connection of a device brings it online,
  // and a second socket returns false.
  const bool cameOnline = device.connections.empty();
  // Taken before peer is moved from, since a moved-from weak_ptr would give null. The raw pointer
  // serves only for comparison and is not dereferenced.
  const SignalingPeer* key = peer.lock().get();
  device.connections.push_back(Connection{key, std::move(peer)});
  accountDevices_[identity.accountId][identity.deviceId] = true;
  if (!identity.credentialDeviceId.empty()) {
    borrowedCredentials_.emplace(identity.credentialDeviceId, Borrowed{identity.deviceId, key});
  }
  return cameOnline;
}

// Needs the same identity that was given to attach, since its ids locate the entries to remove.
// Returns true only when the device's last connection goes; a repeated detach finds nothing to
// remove and returns false.
bool LocalMessageRouter::detach(const PeerIdentity& identity, const SignalingPeer* peer) {
  std::lock_guard lock(mutex_);
  // Done before the device lookup, whose early returns would otherwise leave the borrowed entry
  // behind.
  if (!identity.credentialDeviceId.empty()) {
    auto [first, last] = borrowedCredentials_.equal_range(identity.credentialDeviceId);
    for (auto it = first; it != last; ++it) {
      if (it->second.key == peer) {
        // Erasing invalidates the iterator, so the loop must end here; one attach added at most
        // one entry.
        borrowedCredentials_.erase(it);
        break;
      }
    }
  }
  auto found = devices_.find(identity.deviceId);
  if (found == devices_.end()) return false;
  auto& connections = found->second.connections;
  const auto before = connections.size();
  // Matches by raw pointer because the weak_ptr can no longer be locked once the peer is being
  // destroyed.
  std::erase_if(connections, [peer](const Connection& c) { return c.key == peer; });
  if (connections.size() == before || !connections.empty()) return false;
  devices_.erase(found);
  auto account = accountDevices_.find(identity.accountId);
  if (account != accountDevices_.end()) {
    account->second.erase(identity.deviceId);
    // Accounts without devices are dropped, so the table holds only accounts with someone
    // attached.
    if (account->second.empty()) accountDevices_.erase(account);
  }
  return true;
}

bool LocalMessageRouter::sendToDevice(const std::string& deviceId, std::shared_ptr<const std::string> text) {
  std::shared_ptr<SignalingPeer> target;
  {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end()) return false;
    // Walks from the newest connection back and takes the first that is still alive, so one socket
    // gets the message, not all of the device's. If the newest has expired but is not yet
    // detached, the one before it is used.
    for (auto it = found->second.connections.rbegin(); it != found->second.connections.rend() && !target; ++it) {
      target = it->peer.lock();
    }
  }
  if (!target) return false;
  // Runs without the lock; target keeps the peer alive meanwhile. The true below means handed to
  // the peer, not received by the client.
  target->deliver(std::move(text));
  return true;
}

// Returns every live connection of the account's devices. An empty role matches all roles and an
// empty exceptDeviceId leaves out no device with a real id, which is how closeAccount reaches
// everyone. The shared pointers keep the peers alive after the lock is released.
std::vector<std::shared_ptr<SignalingPeer>> LocalMessageRouter::livePeers(const std::string& accountId,
                                                                          const std::string& role,
                                                                          const std::string& exceptDeviceId) {
  std::vector<std::shared_ptr<SignalingPeer>> peers;
  std::lock_guard lock(mutex_);
  auto account = accountDevices_.find(accountId);
  if (account == accountDevices_.end()) return peers;
  for (const auto& [deviceId, unused] : account->second) {
    if (deviceId == exceptDeviceId) continue;
    auto device = devices_.find(deviceId);
    if (device == devices_.end() || (!role.empty() && device->second.role != role)) continue;
    for (const auto& connection : device->second.connections) {
      if (auto peer = connection.peer.lock()) peers.push_back(std::move(peer));
    }
  }
  return peers;
}

void LocalMessageRouter::sendToAccount(const std::string& accountId, const std::string& role,
                                       const std::string& exceptDeviceId, std::shared_ptr<const std::string> text) {
  for (const auto& peer : livePeers(accountId, role, exceptDeviceId)) peer->deliver(text);
}

std::vector<std::string> LocalMessageRouter::onlineDeviceIds(const std::string& accountId) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  auto account = accountDevices_.find(accountId);
  if (account == accountDevices_.end()) return ids;
  for (const auto& [deviceId, unused] : account->second) ids.push_back(deviceId);
  return ids;
}

bool LocalMessageRouter::isOnline(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  // Goes by the table, not by live sockets: a device counts as online until its last connection is
  // detached.
  return devices_.contains(deviceId);
}

void LocalMessageRouter::closeDevice(const std::string& deviceId, std::uint16_t code, const std::string& reason) {
  std::vector<std::shared_ptr<SignalingPeer>> peers;
  {
    std::lock_guard lock(mutex_);
    // A null second argument takes all of the device's connections, otherwise just the one with
    // that key.
    const auto collect = [&](const std::string& id, const SignalingPeer* only) {
      auto found = devices_.find(id);
      if (found == devices_.end()) return;
      for (const auto& connection : found->second.connections) {
        if (only != nullptr && connection.key != only) continue;
        if (auto peer = connection.peer.lock()) peers.push_back(std::move(peer));
      }
    };
    collect(deviceId, nullptr);
    auto [first, last] = borrowedCredentials_.equal_range(deviceId);
    // If device B opened one socket with A's token, closing A ends A's sockets and that one socket
    // of B, while B's others stay open.
    for (auto it = first; it != last; ++it) collect(it->second.deviceId, it->second.key);
  }
  // Closing does not touch the tables; the entries stay until detach is called for each peer.
  for (const auto& peer : peers) peer->closeWith(code, reason);
}

void LocalMessageRouter::closeAccount(const std::string& accountId, std::uint16_t code, const std::string& reason) {
  for (const auto& peer : livePeers(accountId, "", "")) peer->closeWith(code, reason);
}

namespace {

// The order is fixed as viewer, then host. The newline keeps the parts apart, so "ab" with "c" and
// "a" with "bc" give different keys.
std::string sessionKey(const std::string& sessionId, const std::string& viewerId, const std::string& hostId) {
  return sessionId + '\n' + viewerId + '\n' + hostId;
}

}  // namespace

void LocalMessageRouter::openSession(const std::string& sessionId, const SessionLink& link, std::int64_t expiresAt) {
  std::lock_guard lock(mutex_);
  // Drop lapsed sessions while the lock is held anyway; the table stays small.
  const std::int64_t now = unixSecondsNow();
  std::erase_if(sessions_, [now](const auto& entry) { return entry.second <= now; });
  // Opening the same session for the same pair again replaces its expiry. Other pairs under the
  // same session id have entries of their own.
  sessions_[sessionKey(sessionId, link.viewerDeviceId, link.hostDeviceId)] = expiresAt;
}

bool LocalMessageRouter::sessionLinks(const std::string& sessionId, const std::string& deviceA,
                                      const std::string& deviceB, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // The caller need not know which device is the viewer, so both orders are tried. A session
  // expiring at 100 still links at 99 but no longer at 100, the same limit openSession uses to
  // drop it.
  for (const auto& key : {sessionKey(sessionId, deviceA, deviceB), sessionKey(sessionId, deviceB, deviceA)}) {
    auto found = sessions_.find(key);
    if (found != sessions_.end() && found->second > now) return true;
  }
  return false;
}

void LocalMessageRouter::endSession(const std::string& sessionId, const std::string& deviceA,
                                    const std::string& deviceB) {
  std::lock_guard lock(mutex_);
  // Both orders are erased for the same reason; erasing an absent key does nothing.
  sessions_.erase(sessionKey(sessionId, deviceA, deviceB));
  sessions_.erase(sessionKey(sessionId, deviceB, deviceA));
}

}  // namespace quorvex::relay
