#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/protocol/messages/signaling_messages.hpp"
#include "relay/ice_servers.hpp"
#include "relay/relay_settings.hpp"
#include "relay/signaling/message_router.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

struct AuthOutcome {
  std::optional<PeerIdentity> identity;  // set when accepted
  std::uint16_t closeCode = 0;           // set when refused
  std::string closeReason;
  std::string tokenHash;  // of the token that signed in, for the check after joining
};

// What the relay does with each signaling message, apart from the socket that carried it.
class SignalingService {
 public:
  using Json = protocol::Json;
  using Inbound = protocol::signaling::RelayInbound;

  SignalingService(std::shared_ptr<RelayStore> store, std::shared_ptr<MessageRouter> router,
                   std::shared_ptr<const IceServerList> iceServers);

  // Blocking (store): run on a store worker.
  AuthOutcome authenticate(const protocol::signaling::Auth& auth, const std::string& nonce);

  // A sign-in joins in three steps, so that a removal racing it cannot miss the socket: the
  // socket joins the router first (from then on a removal closes it), the sign-in is checked
  // again (a removal that came before the join shows in the store), and only then is the
  // device welcomed. `join` answers whether this is the device's first live socket.
  bool join(const PeerIdentity& identity, std::weak_ptr<SignalingPeer> peer);
  // Blocking (store): run on a store worker.
  bool stillSignedIn(const PeerIdentity& identity, const std::string& tokenHash);
  // Tells the account's other viewers when the device just came online; answers "auth_ok".
  Json welcome(const PeerIdentity& identity, bool firstSocket);
  void detach(const PeerIdentity& identity, const SignalingPeer* peer);

  // Tells the account's viewers (but one device) which of its devices are online now.
  void announcePresence(const std::string& accountId, const std::string& exceptDeviceId);

  // Whether handling this message touches the store (and so must leave the network thread).
  static bool needsStore(const Inbound& message);

  // Handles one message of an authenticated device; answers what goes back to the sender, if anything.
  std::optional<Json> handle(const PeerIdentity& sender, const Inbound& message);

 private:
  std::optional<Json> handleOffer(const PeerIdentity& sender, const protocol::signaling::RtcOfferSent& offer);
  std::optional<Json> forward(const PeerIdentity& sender, const std::string& targetId, const std::string& sessionId,
                              const Json& delivered, bool endsSession);

  std::shared_ptr<RelayStore> store_;
  std::shared_ptr<MessageRouter> router_;
  std::shared_ptr<const IceServerList> iceServers_;
};

}  // namespace quorvex::relay
