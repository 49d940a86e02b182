#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::relay {

// One authenticated signaling socket as the router sees it. Both calls are thread-safe
// and never block: they queue work on the socket's own strand.
class SignalingPeer {
 public:
  virtual ~SignalingPeer() = default;
  virtual void deliver(std::shared_ptr<const std::string> text) = 0;
  virtual void closeWith(std::uint16_t code, std::string reason) = 0;
};

struct PeerIdentity {
  std::string accountId;
  std::string deviceId;
  std::string role;  // "host" or "viewer"
  // The device the socket's token is bound to, when it is another one (a host signed in with
  // its viewer's token): removing that device closes this socket too.
  std::string credentialDeviceId;
};

struct SessionLink {
  std::string viewerDeviceId;
  std::string hostDeviceId;
};

// Who is connected where, and which sessions the relay has opened. Kept behind this
// interface so that a bus between relay instances can replace the in-process table.
class MessageRouter {
 public:
  virtual ~MessageRouter() = default;

  // Answers true when this is the device's first live socket (it just came online).
  virtual bool attach(const PeerIdentity& identity, std::weak_ptr<SignalingPeer> peer) = 0;
  // Answers true when this was the device's last live socket (it just went offline).
  virtual bool detach(const PeerIdentity& identity, const SignalingPeer* peer) = 0;

  // Delivers to the device's newest socket; false when the device is not connected.
  virtual bool sendToDevice(const std::string& deviceId, std::shared_ptr<const std::string> text) = 0;
  // Delivers to every socket of the account whose role matches (empty role: all), except one device.
  virtual void sendToAccount(const std::string& accountId, const std::string& role,
                             const std::string& exceptDeviceId, std::shared_ptr<const std::string> text) = 0;
  virtual std::vector<std::string> onlineDeviceIds(const std::string& accountId) = 0;
  virtual bool isOnline(const std::string& deviceId) = 0;
  // Closes the device's sockets and those signed in with a token bound to it.
  virtual void closeDevice(const std::string& deviceId, std::uint16_t code, const std::string& reason) = 0;
  virtual void closeAccount(const std::string& accountId, std::uint16_t code, const std::string& reason) = 0;

  // Sessions are keyed by id and both devices, so a session id picked by one viewer can
  // never overwrite or reach another viewer's session.
  virtual void openSession(const std::string& sessionId, const SessionLink& link, std::int64_t expiresAt) = 0;
  virtual bool sessionLinks(const std::string& sessionId, const std::string& deviceA, const std::string& deviceB,
                            std::int64_t now) = 0;
  virtual void endSession(const std::string& sessionId, const std::string& deviceA, const std::string& deviceB) = 0;

  // Called when devices of an account went offline without a socket of this relay closing
  // (another relay died). A router of one relay never calls it.
  virtual void setPresenceListener(std::function<void(const std::string& accountId)> /*listener*/) {}
};

}  // namespace quorvex::relay
