/*
 * Decides what happens to each sign-in and signaling message, with the store answering for tokens,
 * devices and grants and the router for live sockets and open sessions. A socket passes through
 * authenticate, join, stillSignedIn and welcome in that order, and detach takes it out of the
 * router again. After that, handle turns each message into at most one reply for its sender. An
 * offer spends a grant and opens a session in the router; answers, candidates and hang-ups then
 * pass only while the router links the two devices. Nothing is kept here per socket, so callers
 * pass the identity in each time.
 */
#include "relay/signaling/signaling_service.hpp"

#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "common/protocol/signed_statements.hpp"
#include "relay/access_rules.hpp"
#include "relay/relay_errors.hpp"
#include "relay/relay_log.hpp"
#include "relay/request_fields.hpp"
#include "relay/security/secret_tokens.hpp"
#include "relay/signaling/signaling_codec.hpp"

namespace quorvex::relay {
namespace {

namespace wire = protocol::signaling;

// Closes that are not about the sign-in: the device reconnects.
constexpr std::uint16_t kClosePolicy = 1008;
// Used when the store fails during sign-in, so that the fault is not reported to the device as a
// bad token.
constexpr std::uint16_t kCloseServerFault = 1011;

// The two overloads differ in effect: this one builds an error reply and leaves the socket open,
// the one below builds a sign-in outcome that closes it.
protocol::Json refused(const char* text) { return wire::RelayError{std::string(text)}.toJson(); }

AuthOutcome refused(std::uint16_t closeCode, std::string reason) {
  // The identity stays empty, and that is what SignalingSession::onAuthenticated takes as a
  // refusal.
  AuthOutcome outcome;
  outcome.closeCode = closeCode;
  outcome.closeReason = std::move(reason);
  return outcome;
}

protocol::Json offline() { return wire::HostOffline{std::string(texts::kHostOffline)}.toJson(); }

}  // namespace

SignalingService::SignalingService(std::shared_ptr<RelayStore> store, std::shared_ptr<MessageRouter> router,
                                   std::shared_ptr<const IceServerList> iceServers)
    : store_(std::move(store)), router_(std::move(router)), iceServers_(std::move(iceServers)) {}

// Checks the token first, then the device, then the signature, and stops at the first failure with
// its own close code or reason. Nothing is joined or announced here; the caller does that with the
// returned identity.
AuthOutcome SignalingService::authenticate(const wire::Auth& auth, const std::string& nonce) {
  if (!boundedId(auth.accessToken) || !boundedId(auth.deviceId) || !boundedId(auth.signature)) {
    return refused(kClosePolicy, "malformed auth");
  }
  auto holder = store_->findAccessToken(secret_tokens::hashSecret(auth.accessToken), unixSecondsNow());
  // Store lookups answer on two levels: the outer result says whether the store worked, the inner
  // value whether a record was found. Mixing them up would turn a store fault into a rejected
  // token.
  if (!holder) {
    logRelayProblem("store fault during socket sign-in: " + holder.error().description);
    return refused(kCloseServerFault, "try again");
  }
  if (!holder.value()) return refused(kCloseTokenInvalid, "invalid token");
  // This refers into `holder`, which must therefore live until the outcome is built.
  const AccessTokenRecord& token = holder.value()->token;
  auto device = store_->findDevice(auth.deviceId);
  if (!device) {
    logRelayProblem("store fault during socket sign-in: " + device.error().description);
    return refused(kCloseServerFault, "try again");
  }
  // A device of another account gets the same answer as one that does not exist, so the reply does
  // not reveal which ids are in use elsewhere.
  if (!device.value() || device.value()->accountId != token.accountId) {
    return refused(kCloseSignInRevoked, "unknown device");
  }
  if (!access_rules::maySignIn(token, *device.value())) {
    return refused(kCloseSignInRevoked, "token of another device");
  }
  // The nonce is fresh for this socket, so a replayed signature cannot pass; the timestamp
  // is only part of the signed text.
  const std::string statement = wsAuthStatement(nonce, auth.deviceId, auth.timestamp);
  // The key and its fingerprint come from the stored device record, not from the message, so the
  // signature has to match the key registered for that device id.
  if (!verifyEd25519Signature(device.value()->publicKey, device.value()->keyFingerprint, statement, auth.signature)) {
    return refused(kCloseSignatureRejected, "bad signature");
  }
  // Stays empty when the device signs in with its own token. For example, a token of device A used
  // by A gives "", while the same token used by B gives "A".
  const std::string credentialDeviceId = token.deviceId != auth.deviceId ? token.deviceId : std::string();
  AuthOutcome accepted;
  accepted.identity = PeerIdentity{token.accountId, auth.deviceId, device.value()->role, credentialDeviceId};
  accepted.tokenHash = token.tokenHash;
  return accepted;
}

// Repeats only the lookups, not the signature check. A record the store reports as absent, or one
// under another account, counts as revoked; a failed lookup does not.
bool SignalingService::stillSignedIn(const PeerIdentity& identity, const std::string& tokenHash) {
  auto holder = store_->findAccessToken(tokenHash, unixSecondsNow());
  auto device = store_->findDevice(identity.deviceId);
  if (!holder || !device) {
    // Not proven revoked: the socket stays, as any store fault between two calls would leave it.
    logRelayProblem("store fault while confirming a socket sign-in");
    return true;
  }
  return holder.value() && holder.value()->token.accountId == identity.accountId && device.value() &&
         device.value()->accountId == identity.accountId;
}

// Sends the full list of online ids and not a difference, so a viewer that missed one update is
// put right by the next.
void SignalingService::announcePresence(const std::string& accountId, const std::string& exceptDeviceId) {
  const wire::PresenceUpdate update{router_->onlineDeviceIds(accountId)};
  router_->sendToAccount(accountId, "viewer", exceptDeviceId, signaling_codec::encode(update.toJson()));
}

bool SignalingService::join(const PeerIdentity& identity, std::weak_ptr<SignalingPeer> peer) {
  return router_->attach(identity, std::move(peer));
}

// A further socket of a device that is already online changes nothing for the others, so only the
// first one is announced. The device itself is excepted there because it gets the list in its
// reply.
protocol::Json SignalingService::welcome(const PeerIdentity& identity, bool firstSocket) {
  if (firstSocket) announcePresence(identity.accountId, identity.deviceId);
  return wire::AuthOk{router_->onlineDeviceIds(identity.accountId)}.toJson();
}

// The router's answer decides whether the change is announced; the pointer tells it which socket
// is leaving.
void SignalingService::detach(const PeerIdentity& identity, const SignalingPeer* peer) {
  if (router_->detach(identity, peer)) announcePresence(identity.accountId, "");
}

// Must stay in step with handle(): of its branches, only the offer reaches store_. A new branch
// that uses the store has to be named here too, or it would block the socket's thread.
bool SignalingService::needsStore(const Inbound& message) {
  return std::holds_alternative<wire::RtcOfferSent>(message);
}

std::optional<protocol::Json> SignalingService::handle(const PeerIdentity& sender, const Inbound& message) {
  using Reply = std::optional<protocol::Json>;
  // The role comes from the stored device record read at sign-in, not from anything in the
  // message.
  const bool fromViewer = sender.role == "viewer";
  return std::visit(
      protocol::Overloaded{
          [&](const wire::RtcOfferSent& offer) -> Reply {
            // An offer from a device that is not a viewer is dropped without a reply.
            return fromViewer ? handleOffer(sender, offer) : std::nullopt;
          },
          [&](const wire::RtcAnswerSent& answer) -> Reply {
            if (fromViewer) return std::nullopt;
            // The sender's id is filled in from its sign-in, so a device cannot speak under
            // another id.
            const wire::RtcAnswerDelivered delivered{answer.sessionId, sender.deviceId, answer.sdp,
                                                     answer.dtlsSignature, std::nullopt};
            return forward(sender, answer.targetViewerId, answer.sessionId, delivered.toJson(), false);
          },
          [&](const wire::RtcIceSent& ice) -> Reply {
            // Candidates flow in both directions, so there is no role check here; forward() checks
            // that the two devices share the session.
            const wire::RtcIceDelivered delivered{ice.sessionId, sender.deviceId, ice.candidate};
            return forward(sender, ice.targetDeviceId, ice.sessionId, delivered.toJson(), false);
          },
          [&](const wire::RtcHangupSent& hangup) -> Reply {
            // Without a session id the relay cannot tell which session is meant; drop it.
            if (!hangup.sessionId) return std::nullopt;
            // The two directions use different message types. The viewer's form takes a plain
            // session id, which the check above guarantees is present.
            const protocol::Json delivered =
                fromViewer ? wire::RtcHangupToHost{sender.deviceId, hangup.sessionId, hangup.reason}.toJson()
                           : wire::RtcHangupToViewer{*hangup.sessionId, sender.deviceId, hangup.reason}.toJson();
            return forward(sender, hangup.targetDeviceId, *hangup.sessionId, delivered, true);
          },
          // "ping" only keeps the socket alive; a second "auth" changes nothing.
          [](const auto&) -> Reply { return std::nullopt; },
      },
      message);
}

// Runs every check that needs no grant before consuming it, then opens the session and delivers
// the offer. An empty result means the offer was delivered, or was dropped for a malformed id.
std::optional<protocol::Json> SignalingService::handleOffer(const PeerIdentity& sender,
                                                            const wire::RtcOfferSent& offer) {
  if (!boundedId(offer.targetHostId) || !boundedId(offer.sessionId)) return std::nullopt;
  auto host = store_->findDevice(offer.targetHostId);
  if (!host) return refused(texts::kServerFault);
  // Missing, foreign and non-host devices share one answer, so a viewer cannot tell them apart.
  if (!host.value() || host.value()->accountId != sender.accountId || host.value()->role != "host") {
    return refused(texts::kDeviceNotFound);
  }
  // Checked before the grant is spent, so an offline host does not cost the viewer its approval.
  if (!router_->isOnline(offer.targetHostId)) return offline();
  if (!offer.grantToken || !boundedId(*offer.grantToken)) return refused(texts::kGrantRefused);
  // One clock reading serves both the grant check and remainingSec below, so the two agree.
  const std::int64_t now = unixSecondsNow();
  // The grant is looked up by the hash of its token together with both device ids, the viewer's
  // being the signed-in one.
  auto grant =
      store_->consumeGrant(secret_tokens::hashSecret(*offer.grantToken), sender.deviceId, offer.targetHostId, now);
  if (!grant) {
    logRelayProblem("store fault while checking a grant: " + grant.error().description);
    return refused(texts::kServerFault);
  }
  if (!grant.value()) return refused(texts::kGrantRefused);
  // The host is shown the viewer's key, fingerprint and name as the store holds them, not as the
  // offer might state them.
  auto viewer = store_->findDevice(sender.deviceId);
  if (!viewer || !viewer.value()) return refused(texts::kServerFault);

  const ApprovalRecord& approval = *grant.value();
  wire::RtcOfferDelivered delivered;
  delivered.sessionId = offer.sessionId;
  delivered.grantId = approval.grantId;
  delivered.dtlsSignature = offer.dtlsSignature;
  delivered.fromViewer = wire::OfferingViewer{viewer.value()->deviceId, viewer.value()->publicKey,
                                              viewer.value()->keyFingerprint, viewer.value()->deviceName};
  delivered.sdp = wire::SessionDescription{"offer", offer.sdp.sdp};
  // Read from the same SDP text that is forwarded, so the fingerprint and the description cannot
  // disagree.
  delivered.viewerDtlsFp = extractCanonicalDtlsFp(offer.sdp.sdp, DtlsFingerprintReader::Host);
  // Times are in seconds in the record, but expiresAt goes out in milliseconds. With now =
  // 1700000000 and a grant ending at 1700000300, remainingSec is 300 and expiresAt is
  // 1700000300000.
  delivered.remainingSec = static_cast<double>(approval.grantExpiresAt - now);
  delivered.expiresAt = static_cast<double>(approval.grantExpiresAt) * 1000.0;
  if (auto servers = iceServers_->forDevice(offer.targetHostId); !servers.empty()) delivered.iceServers = servers;

  // The session must be open before the host sees the offer: a quick answer would otherwise find
  // no link in forward() and be dropped.
  router_->openSession(offer.sessionId, SessionLink{sender.deviceId, offer.targetHostId}, approval.grantExpiresAt);
  // The host may have gone offline since the check above; the session just opened is then taken
  // back.
  if (!router_->sendToDevice(offer.targetHostId, signaling_codec::encode(delivered.toJson()))) {
    router_->endSession(offer.sessionId, sender.deviceId, offer.targetHostId);
    return offline();
  }
  return std::nullopt;
}

// Passes one message to the other device of an open session. Failures are reported to viewers
// only; for a host the message is dropped silently.
std::optional<protocol::Json> SignalingService::forward(const PeerIdentity& sender, const std::string& targetId,
                                                        const std::string& sessionId, const protocol::Json& delivered,
                                                        bool endsSession) {
  if (!boundedId(targetId) || !boundedId(sessionId)) return std::nullopt;
  // Only the two devices of a session this relay opened may talk to each other.
  if (!router_->sessionLinks(sessionId, sender.deviceId, targetId, unixSecondsNow())) {
    // A late hangup of a session that already ended needs no answer.
    if (sender.role == "viewer" && !endsSession) return refused(texts::kGrantRefused);
    return std::nullopt;
  }
  // A hang-up ends the session before it is delivered: whatever the peer sends once it read
  // the hang-up finds the session closed, also on another relay.
  if (endsSession) router_->endSession(sessionId, sender.deviceId, targetId);
  const bool sent = router_->sendToDevice(targetId, signaling_codec::encode(delivered));
  if (!sent && sender.role == "viewer") return offline();
  return std::nullopt;
}

}  // namespace quorvex::relay
