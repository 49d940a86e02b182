/*
 * Takes a connection request from the asking viewer to a grant. createRequest stores a pending
 * record under the hash of a short code and sends a prompt to the account. describePending and
 * approve find that record again by hashing the code they are given, and share one throttle.
 * approve makes the grant token, pushes it to the viewer and leaves a sealed copy in the store,
 * which status opens when the viewer polls. Store failures come back as serverFault, refusals as
 * apiError with an HTTP status.
 */
#include "relay/approval_service.hpp"

#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "relay/access_rules.hpp"
#include "relay/relay_errors.hpp"
#include "relay/request_fields.hpp"
#include "relay/security/secret_tokens.hpp"
#include "relay/signaling/signaling_codec.hpp"

namespace quorvex::relay {

namespace wire = protocol::signaling;
namespace rest = protocol::rest;

// Settings are held by reference, because createRequest reads publicUrl on every call, so the
// settings object has to outlive this service. The other collaborators are kept alive by shared
// ownership.
ApprovalService::ApprovalService(const RelaySettings& settings, std::shared_ptr<RelayStore> store,
                                 std::shared_ptr<MessageRouter> router, std::shared_ptr<const RelaySecret> secret,
                                 std::shared_ptr<const IceServerList> iceServers)
    : settings_(settings),
      store_(std::move(store)),
      router_(std::move(router)),
      secret_(std::move(secret)),
      iceServers_(std::move(iceServers)),
      approvalThrottle_(settings.approvalThrottle) {}

Result<nlohmann::json> ApprovalService::createRequest(const TokenHolder& caller, const Json& body) {
  const AccountRecord& account = caller.account;
  auto viewerId = bodyText(body, "viewerDeviceId");
  auto hostId = bodyText(body, "hostDeviceId");
  if (!viewerId || !hostId) return apiError(400, texts::kBadRequest);
  // A viewer asks for itself; the approval then has to come from somewhere else.
  if (!access_rules::mayRequestFor(caller.token, *viewerId)) return apiError(403, texts::kForbidden);
  auto viewer = store_->findDevice(*viewerId);
  auto host = store_->findDevice(*hostId);
  // Two levels of failure: an empty outer result means the store failed, while an empty optional
  // inside a good result means there is no such device. The first has to be ruled out before the
  // second is read.
  if (!viewer) return serverFault(viewer);
  if (!host) return serverFault(host);
  // A missing device, one of another account and one with the wrong role get the same 404, so the
  // answer does not reveal which ids exist elsewhere.
  if (!viewer.value() || viewer.value()->accountId != account.accountId || viewer.value()->role != rest::kRoleViewer ||
      !host.value() || host.value()->accountId != account.accountId || host.value()->role != rest::kRoleHost) {
    return apiError(404, texts::kDeviceNotFound);
  }
  const std::int64_t now = unixSecondsNow();
  std::string shortCode;
  // A code is later looked up by account and hash, so it must not match another pending request of
  // the same account. A taken candidate leaves shortCode empty and the loop draws again; if 20
  // draws in a row are taken, the caller gets a 429.
  for (int attempt = 0; attempt < 20 && shortCode.empty(); ++attempt) {
    const std::string candidate = secret_tokens::newShortCode();
    auto inUse = store_->findPendingByShortCode(account.accountId, secret_tokens::hashSecret(candidate), now);
    if (!inUse) return serverFault(inUse);
    if (!inUse.value()) shortCode = candidate;
  }
  if (shortCode.empty()) return apiError(429, texts::kThrottled);
  ApprovalRecord request;
  request.requestId = secret_tokens::newId("req_");
  request.accountId = account.accountId;
  request.viewerDeviceId = *viewerId;
  request.hostDeviceId = *hostId;
  request.requestedByTokenHash = caller.token.tokenHash;
  request.expiresAt = now + kApprovalRequestLifetimeSec;
  // The store receives the hash of the code. The plain code leaves this method in the answer to
  // the viewer and nowhere else.
  if (auto created = store_->createApprovalRequest(request, secret_tokens::hashSecret(shortCode)); !created) {
    return serverFault(created);
  }
  // The prompt leaves the code out on purpose: the user carries it over from the requesting screen.
  const Json prompt{{"requestId", request.requestId},
                    {"viewerDeviceId", request.viewerDeviceId},
                    {"viewerDeviceName", viewer.value()->deviceName},
                    {"hostDeviceId", request.hostDeviceId},
                    {"hostDeviceName", host.value()->deviceName},
                    {"expiresAt", request.expiresAt * 1000}};
  // Sent after the record is stored, so a device that reacts at once finds the request. The record
  // counts in seconds and the prompt in milliseconds: an expiresAt of 1000 goes out as 1000000.
  router_->sendToAccount(account.accountId, "viewer", request.viewerDeviceId,
                         signaling_codec::encode(wire::TwoFactorPrompt{prompt}.toJson()));
  return Json{{"requestId", request.requestId},
              {"shortCode", shortCode},
              {"expiresInSec", kApprovalRequestLifetimeSec},
              {"approveUrl", settings_.publicUrl + "/approve"}};
}

// Builds the approved message for both the push in approve and the poll in status, so the viewer
// gets the same fields either way. Without a host record the key fields are left out, and an empty
// ICE list leaves iceServers unset.
nlohmann::json ApprovalService::approvalObject(const ApprovalRecord& approval, const std::string& grantToken,
                                               const std::optional<DeviceRecord>& host) const {
  wire::TwoFactorApproved approved;
  approved.requestId = approval.requestId;
  approved.grantToken = grantToken;
  approved.grantId = approval.grantId;
  approved.durationSec = static_cast<double>(approval.durationSec);
  approved.expiresAt = isoTime(approval.grantExpiresAt);
  if (auto servers = iceServers_->forDevice(approval.viewerDeviceId); !servers.empty()) approved.iceServers = servers;
  if (host) approved.host = wire::ApprovedHostKeys{host->publicKey, host->keyFingerprint};
  return approved.toJson();
}

Result<nlohmann::json> ApprovalService::status(const TokenHolder& caller, const std::string& requestId) {
  if (!boundedId(requestId)) return apiError(400, texts::kBadRequest);
  auto request = store_->findApprovalRequest(requestId);
  if (!request) return serverFault(request);
  // Only the requesting viewer reads its grant; to anyone else the request does not exist.
  if (!request.value() || request.value()->accountId != caller.account.accountId ||
      !access_rules::mayRequestFor(caller.token, request.value()->viewerDeviceId)) {
    return apiError(404, texts::kRequestNotFound);
  }
  const ApprovalRecord& approval = *request.value();
  const std::int64_t now = unixSecondsNow();
  const auto answer = [&](std::string_view status) {
    return Json{{"requestId", approval.requestId}, {"status", status}};
  };
  // Expiry is worked out from the clock here, as the stored status may still say Pending. The last
  // second is exclusive: with expiresAt 1000 the answer is pending at 999 and expired at 1000.
  if (approval.status == ApprovalStatus::Pending) {
    return answer(approval.expiresAt > now ? rest::kStatusPending : rest::kStatusExpired);
  }
  // Tested before the token is unsealed, so a grant that has been used is not handed out again
  // even if its time has not run out.
  if (approval.grantUsed) return answer(rest::kStatusUsed);
  // A grant that lapsed, or that cannot be opened (sealed under another secret, or approved
  // before grants were sealed), is over: the viewer asks again.
  auto grantToken = approval.grantExpiresAt > now ? secret_->openGrantToken(approval.sealedGrantToken, approval.grantId)
                                                  : std::nullopt;
  if (!grantToken) return answer(rest::kStatusExpired);
  auto host = store_->findDevice(approval.hostDeviceId);
  if (!host) return serverFault(host);
  Json approved = approvalObject(approval, *grantToken, host.value());
  // The object is shaped as a socket message. The poll answer drops its type and carries a status
  // instead, like the other answers of this method.
  approved.erase("type");
  approved["status"] = rest::kStatusApproved;
  return approved;
}

Result<ApprovalService::PendingRequest> ApprovalService::describePending(const AccountRecord& account,
                                                                        const std::string& shortCode,
                                                                        const std::string& clientAddress) {
  // Counted like an approval: looking codes up must not be a way around guessing them.
  if (!approvalThrottle_.allow("address:" + clientAddress) || !approvalThrottle_.allow("account:" + account.accountId)) {
    return apiError(429, texts::kThrottled);
  }
  // Comes after the throttle, so malformed codes count as attempts too, and before the store,
  // which is spared the lookup. The text matches the one for an unknown code.
  if (!secret_tokens::isShortCode(shortCode)) return apiError(404, texts::kBadShortCode);
  auto found = store_->findPendingByShortCode(account.accountId, secret_tokens::hashSecret(shortCode), unixSecondsNow());
  if (!found) return serverFault(found);
  if (!found.value()) return apiError(404, texts::kBadShortCode);
  PendingRequest pending{*found.value(), {}, {}, {}};
  auto viewer = store_->findDevice(pending.request.viewerDeviceId);
  if (!viewer) return serverFault(viewer);
  auto host = store_->findDevice(pending.request.hostDeviceId);
  if (!host) return serverFault(host);
  // The request can outlive one of its devices. With either gone there is nothing to name on the
  // page, so it is treated as an unknown code.
  if (!viewer.value() || !host.value()) return apiError(404, texts::kBadShortCode);
  pending.viewerName = viewer.value()->deviceName;
  pending.viewerPlatform = viewer.value()->platform;
  pending.hostName = host.value()->deviceName;
  return pending;
}

Result<nlohmann::json> ApprovalService::approve(const AccountRecord& account, const Approver& approver,
                                                const std::string& shortCode, const std::string& clientAddress) {
  // The address is asked first. If it is refused, the || stops there and the account's own counter
  // is not consulted.
  if (!approvalThrottle_.allow("address:" + clientAddress) || !approvalThrottle_.allow("account:" + account.accountId)) {
    return apiError(429, texts::kThrottled);
  }
  if (!secret_tokens::isShortCode(shortCode)) return apiError(404, texts::kBadShortCode);
  // Token and id are made before the code is known to match, because the store matches the code
  // and records the decision in one call. If it refuses, both are simply dropped.
  const std::string grantToken = secret_tokens::newGrantToken();
  const std::string grantId = secret_tokens::newId("grant_");
  // Sealed, not only hashed: whichever relay the viewer polls can hand it over, also after a restart.
  const ApprovalDecision decision{grantId, secret_tokens::hashSecret(grantToken),
                                  secret_->sealGrantToken(grantToken, grantId), kGrantDurationSec};
  auto outcome = store_->approveByShortCode(account.accountId, secret_tokens::hashSecret(shortCode), approver,
                                            decision, unixSecondsNow());
  if (!outcome) return serverFault(outcome);
  // A request approved by its own requester gets a distinct 403. Every other outcome except
  // Approved falls into the 404 below, and the approval record is dereferenced only once Approved
  // is certain.
  if (outcome.value().kind == ApprovalOutcome::Kind::OwnRequest) return apiError(403, texts::kOwnRequest);
  if (outcome.value().kind != ApprovalOutcome::Kind::Approved) return apiError(404, texts::kBadShortCode);
  const ApprovalRecord& approval = *outcome.value().approval;
  auto host = store_->findDevice(approval.hostDeviceId);
  if (!host) return serverFault(host);
  // Pushed after the store has the decision, with the plain token still at hand. The result of the
  // send is not checked, since a viewer without a socket can fetch the grant through status.
  router_->sendToDevice(approval.viewerDeviceId, signaling_codec::encode(approvalObject(approval, grantToken, host.value())));
  return Json{{"ok", true}, {"requestId", approval.requestId}};
}

}  // namespace quorvex::relay
