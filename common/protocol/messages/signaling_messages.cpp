/*
 * Turns signaling messages into JSON and back, and sorts an incoming frame into the message its
 * receiver understands. A parser checks the message type first, reads the fields as optionals, and
 * gives nothing if a required one is absent; only then does it move the values into the struct.
 * The three parse functions at the end are the way in for raw frames: each reads the frame under a
 * size limit and hands the object to parseCatalogueMessage with its receiver's variant. Session
 * descriptions, ICE candidates and ICE server lists go through shared helpers, so a change there
 * reaches several messages. Nothing is kept between calls.
 */
#include "signaling_messages.hpp"

#include <limits>

#include "catalogue_dispatch.hpp"

namespace quorvex::protocol::signaling {
namespace {

bool hasType(const Json& message, std::string_view type) { return messageType(message) == type; }

// An empty type leaves the key out instead of writing "type": "". A delivered offer that came
// without a type therefore goes out again without one.
Json descriptionJson(const SessionDescription& description) {
  Json object = Json::object();
  if (!description.type.empty()) object["type"] = description.type;
  object["sdp"] = description.sdp;
  return object;
}

// The description of an offer or answer: its "sdp" text is required, "type" is kept when
// it is text and otherwise takes the fallback.
std::optional<SessionDescription> descriptionFrom(const Json& message, std::string_view fallbackType) {
  // The key "sdp" occurs twice: the outer one holds an object, the inner one the text, as in
  // {"sdp": {"type": "offer", "sdp": "..."}}.
  const Json* object = objectField(message, "sdp");
  if (object == nullptr) return std::nullopt;
  auto sdp = textField(*object, "sdp");
  if (!sdp) return std::nullopt;
  return SessionDescription{textField(*object, "type").value_or(std::string(fallbackType)),
                            std::move(*sdp)};
}

// An m-line index must fit the 32-bit signed int both WebRTC stacks use; one outside it
// cannot name a real m-line, so the candidate is refused rather than clamped onto another.
enum class MLineIndex { Absent, Valid, OutOfRange };

// Writes out only when it returns Valid. A missing, null, text or fractional index counts as
// Absent, so the caller's default applies; 2147483647 is Valid, while -1 and 2147483648 are
// OutOfRange.
MLineIndex readMLineIndex(const Json& candidate, std::int32_t& out) {
  const Json* value = nullptr;
  if (const auto found = candidate.find("sdpMLineIndex"); found != candidate.end()) value = &*found;
  if (value == nullptr || !value->is_number_integer()) return MLineIndex::Absent;
  // The value is known to be an integer here, so an empty result cannot mean a missing key. It is
  // treated as out of range, not as absent.
  const auto index = integerField(candidate, "sdpMLineIndex");
  if (!index || *index < 0 || *index > std::numeric_limits<std::int32_t>::max()) {
    return MLineIndex::OutOfRange;
  }
  out = static_cast<std::int32_t>(*index);
  return MLineIndex::Valid;
}

// Reads "candidate"; when defaultIndex is given, an absent index takes it.
std::optional<IceCandidate> candidateFrom(const Json& message, std::optional<std::int32_t> defaultIndex) {
  const Json* object = objectField(message, "candidate");
  if (object == nullptr) return std::nullopt;
  auto text = textField(*object, "candidate");
  if (!text) return std::nullopt;
  // The default goes in first: a valid index replaces it below, and an absent one leaves it
  // standing.
  IceCandidate candidate{std::move(*text), textField(*object, "sdpMid"), defaultIndex};
  std::int32_t index = 0;
  switch (readMLineIndex(*object, index)) {
    case MLineIndex::OutOfRange:
      // Refusing the candidate makes the whole rtc_ice message fail to parse, as both of its
      // parsers require one.
      return std::nullopt;
    case MLineIndex::Valid:
      candidate.sdpMLineIndex = index;
      break;
    case MLineIndex::Absent:
      break;
  }
  return candidate;
}

// The sender decides how a missing "sdpMid" or "sdpMLineIndex" is written. A host writes "0" for
// the mid and leaves the index out; a viewer writes null for both. With no sender, the delivered
// form, both keys are left out, because an empty optional equals neither enum value.
Json candidateJson(const IceCandidate& candidate, std::optional<CandidateSender> sender) {
  Json object = Json::object();
  object["candidate"] = candidate.candidate;
  if (candidate.sdpMid) {
    object["sdpMid"] = *candidate.sdpMid;
  } else if (sender == CandidateSender::Host) {
    object["sdpMid"] = "0";
  } else if (sender == CandidateSender::Viewer) {
    object["sdpMid"] = nullptr;
  }
  if (candidate.sdpMLineIndex) {
    object["sdpMLineIndex"] = *candidate.sdpMLineIndex;
  } else if (sender == CandidateSender::Viewer) {
    object["sdpMLineIndex"] = nullptr;
  }
  return object;
}

// A missing list gives nothing, while an empty one gives an empty vector. The builders keep that
// difference by leaving the key out or writing [].
std::optional<std::vector<IceServer>> iceServersFrom(const Json& message) {
  const Json* list = listField(message, "iceServers");
  if (list == nullptr) return std::nullopt;
  std::vector<IceServer> servers;
  servers.reserve(list->size());
  for (const Json& entry : *list) {
    // Entries keep their position, even unusable ones.
    IceServer server;
    // "urls" may be one text or a list of texts. A single "stun:a" becomes the list {"stun:a"}, so
    // later code handles one shape.
    if (auto single = textField(entry, "urls")) {
      server.urls = {std::move(*single)};
    } else {
      // Anything that is neither text nor a text list ends as an empty list, the mark by which
      // usableIceServers() drops an entry.
      server.urls = textListField(entry, "urls").value_or(std::vector<std::string>{});
    }
    server.username = textField(entry, "username");
    server.credential = textField(entry, "credential");
    servers.push_back(std::move(server));
  }
  return servers;
}

// Writes "urls" as a list even for a server that was read from a single text, so parsing and
// rebuilding can change the shape but not the addresses.
Json iceServersJson(const std::vector<IceServer>& servers) {
  Json list = Json::array();
  for (const IceServer& server : servers) {
    // The double braces make the JSON library see one key and value pair and build an object. With
    // single braces it would build a two-element array.
    Json entry{{"urls", server.urls}};
    putOptional(entry, "username", server.username);
    putOptional(entry, "credential", server.credential);
    list.push_back(std::move(entry));
  }
  return list;
}

// Folds empty text into absent, so that code using the field has one "not given" state to test
// instead of two.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// For messages that carry nothing but their type: a matching type is the whole check, and other
// keys are ignored.
template <typename Message>
std::optional<Message> typedOnly(const Json& message) {
  if (!hasType(message, Message::kType)) return std::nullopt;
  return Message{};
}

}  // namespace

// Counts UTF-8 bytes and lets empty text through. The candidate parsers do not apply this limit,
// so it has to be called separately.
bool hostAcceptsCandidateText(std::string_view candidate) {
  return candidate.size() <= kCandidateTextLimit;
}

// Counts UTF-16 units, not bytes, and refuses empty text. The two checks differ beyond ASCII: "é"
// is two bytes but one unit, so kCandidateTextLimit of them pass here and fail
// hostAcceptsCandidateText.
bool viewerAcceptsCandidateText(std::string_view candidate) {
  return !candidate.empty() && utf16Length(candidate) <= kCandidateTextLimit;
}

// hello_challenge

Json HelloChallenge::toJson() const {
  Json message = messageObject(kType);
  message["nonce"] = nonce;
  return message;
}

// The nonce is taken as plain text; its length and encoding are not checked here.
std::optional<HelloChallenge> HelloChallenge::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto nonce = textField(message, "nonce");
  if (!nonce) return std::nullopt;
  return HelloChallenge{std::move(*nonce)};
}

// auth

Json Auth::toJson() const {
  Json message = messageObject(kType);
  message["accessToken"] = accessToken;
  message["deviceId"] = deviceId;
  message["timestamp"] = timestamp;
  message["signature"] = signature;
  return message;
}

// All four fields are tested together before one is moved out, so a partly filled Auth cannot come
// back. The signature and timestamp are carried as sent; verifying them is not part of parsing.
std::optional<Auth> Auth::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto accessToken = textField(message, "accessToken");
  auto deviceId = textField(message, "deviceId");
  const auto timestamp = integerField(message, "timestamp");
  auto signature = textField(message, "signature");
  if (!accessToken || !deviceId || !timestamp || !signature) return std::nullopt;
  return Auth{std::move(*accessToken), std::move(*deviceId), *timestamp, std::move(*signature)};
}

// auth_ok, presence_update

Json AuthOk::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "onlineDeviceIds", onlineDeviceIds);
  return message;
}

std::optional<AuthOk> AuthOk::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  // A message without the list still parses, with onlineDeviceIds absent. That lets a reader tell
  // "no list sent" from "no device online", which is an empty list.
  return AuthOk{textListField(message, "onlineDeviceIds")};
}

Json PresenceUpdate::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "onlineDeviceIds", onlineDeviceIds);
  return message;
}

std::optional<PresenceUpdate> PresenceUpdate::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return PresenceUpdate{textListField(message, "onlineDeviceIds")};
}

// ping, account_deleted

Json Ping::toJson() const { return messageObject(kType); }
std::optional<Ping> Ping::fromJson(const Json& message) { return typedOnly<Ping>(message); }

Json AccountDeleted::toJson() const { return messageObject(kType); }
std::optional<AccountDeleted> AccountDeleted::fromJson(const Json& message) {
  return typedOnly<AccountDeleted>(message);
}

// device_added

Json DeviceAdded::toJson() const {
  Json message = messageObject(kType);
  message["deviceId"] = deviceId;
  message["deviceName"] = deviceName;
  message["role"] = role;
  message["platform"] = platform;
  return message;
}

std::optional<DeviceAdded> DeviceAdded::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto deviceId = textField(message, "deviceId");
  auto role = textField(message, "role");
  if (!deviceId || !role) return std::nullopt;
  // Name and platform fall back to empty text, while a missing id or role has already refused the
  // message.
  return DeviceAdded{std::move(*deviceId), textField(message, "deviceName").value_or(""), std::move(*role),
                     textField(message, "platform").value_or("")};
}

// 2fa_prompt

Json TwoFactorPrompt::toJson() const {
  // The struct holds the whole message, so keys this code does not know survive a round trip.
  // Anything but an object is replaced by an empty one, since setting a key on an array or a text
  // would throw.
  Json built = message.is_object() ? message : Json::object();
  // Set last, so that a "type" already in the held message cannot win over this one.
  built["type"] = std::string(kType);
  return built;
}

// Checks the type and copies the message whole. No other key is validated, so whoever reads the
// prompt must expect keys to be missing or of the wrong type.
std::optional<TwoFactorPrompt> TwoFactorPrompt::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return TwoFactorPrompt{message};
}

// 2fa_approved

Json TwoFactorApproved::toJson() const {
  Json message = messageObject(kType);
  message["requestId"] = requestId;
  putOptional(message, "grantToken", grantToken);
  putOptional(message, "grantId", grantId);
  putOptional(message, "durationSec", durationSec);
  putOptional(message, "expiresAt", expiresAt);
  if (iceServers) message["iceServers"] = iceServersJson(*iceServers);
  // The object is written whenever host is set, even with both keys absent, so it reads back as a
  // host without keys and not as no host.
  if (host) {
    Json keys = Json::object();
    putOptional(keys, "publicKey", host->publicKey);
    putOptional(keys, "keyFingerprint", host->keyFingerprint);
    message["host"] = std::move(keys);
  }
  return message;
}

// Does not look at "type", so it can also read an approval object that is not a signaling message;
// fromJson() adds the type check. Only "requestId" is required, so a result may lack its grant
// token.
std::optional<TwoFactorApproved> TwoFactorApproved::fromApprovalObject(const Json& approval) {
  if (!approval.is_object()) return std::nullopt;
  auto requestId = textField(approval, "requestId");
  if (!requestId) return std::nullopt;
  TwoFactorApproved parsed;
  parsed.requestId = std::move(*requestId);
  parsed.grantToken = textField(approval, "grantToken");
  parsed.grantId = textField(approval, "grantId");
  parsed.durationSec = numberField(approval, "durationSec");
  // Text here, whereas the delivered rtc_offer reads its "expiresAt" as a number. The two fields
  // cannot share a reader.
  parsed.expiresAt = textField(approval, "expiresAt");
  parsed.iceServers = iceServersFrom(approval);
  if (const Json* host = objectField(approval, "host")) {
    parsed.host = ApprovedHostKeys{textField(*host, "publicKey"), textField(*host, "keyFingerprint")};
  }
  return parsed;
}

std::optional<TwoFactorApproved> TwoFactorApproved::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return fromApprovalObject(message);
}

// rtc_offer

Json RtcOfferSent::toJson() const {
  Json message = messageObject(kType);
  message["targetHostId"] = targetHostId;
  // The key is written even without a grant, as null. The parser takes null and a missing key
  // alike as no grant.
  message["grantToken"] = grantToken ? Json(*grantToken) : Json(nullptr);
  message["sessionId"] = sessionId;
  message["dtlsSignature"] = dtlsSignature;
  message["sdp"] = descriptionJson(sdp);
  return message;
}

std::optional<RtcOfferSent> RtcOfferSent::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto targetHostId = textField(message, "targetHostId");
  auto sessionId = textField(message, "sessionId");
  auto dtlsSignature = textField(message, "dtlsSignature");
  auto sdp = descriptionFrom(message, "offer");
  if (!targetHostId || !sessionId || !dtlsSignature || !sdp) return std::nullopt;
  // The relay checks the grant: a token of another type than text or null is no grant.
  const auto token = message.find("grantToken");
  // textField() gives nothing for a number just as it does for null. Without this test,
  // "grantToken": 5 would pass as an offer that has no grant.
  if (token != message.end() && !token->is_null() && !token->is_string()) return std::nullopt;
  return RtcOfferSent{std::move(*targetHostId), textField(message, "grantToken"), std::move(*sessionId),
                      std::move(*dtlsSignature), std::move(*sdp)};
}

// Returns copies in their original order and leaves iceServers as it was. Of three entries where
// the second has no urls, the first and third come back. An absent list and one with no usable
// entry both give an empty result.
std::vector<IceServer> RtcOfferDelivered::usableIceServers() const {
  std::vector<IceServer> usable;
  if (!iceServers) return usable;
  for (const IceServer& server : *iceServers) {
    if (!server.urls.empty()) usable.push_back(server);
  }
  return usable;
}

Json RtcOfferDelivered::toJson() const {
  Json message = messageObject(kType);
  message["sessionId"] = sessionId;
  message["grantId"] = grantId;
  message["dtlsSignature"] = dtlsSignature;
  Json viewer = Json::object();
  viewer["deviceId"] = fromViewer.deviceId;
  viewer["publicKey"] = fromViewer.publicKey;
  putOptional(viewer, "keyFingerprint", fromViewer.keyFingerprint);
  putOptional(viewer, "deviceName", fromViewer.deviceName);
  message["fromViewer"] = std::move(viewer);
  message["sdp"] = descriptionJson(sdp);
  putOptional(message, "viewerDtlsFp", viewerDtlsFp);
  putOptional(message, "remainingSec", remainingSec);
  putOptional(message, "expiresAt", expiresAt);
  if (iceServers) message["iceServers"] = iceServersJson(*iceServers);
  return message;
}

std::optional<RtcOfferDelivered> RtcOfferDelivered::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto sessionId = textField(message, "sessionId");
  auto grantId = textField(message, "grantId");
  auto dtlsSignature = textField(message, "dtlsSignature");
  const Json* viewer = objectField(message, "fromViewer");
  // The fallback is empty, not "offer", so a description that came without a type stays
  // recognisable as such.
  auto sdp = descriptionFrom(message, "");
  // The viewer pointer must be tested before the reads below go through it. It points into message
  // and owns nothing.
  if (!sessionId || !grantId || !dtlsSignature || viewer == nullptr || !sdp) return std::nullopt;
  auto viewerDeviceId = textField(*viewer, "deviceId");
  auto viewerPublicKey = textField(*viewer, "publicKey");
  if (!viewerDeviceId || !viewerPublicKey) return std::nullopt;

  RtcOfferDelivered offer;
  offer.sessionId = std::move(*sessionId);
  offer.grantId = std::move(*grantId);
  offer.dtlsSignature = std::move(*dtlsSignature);
  offer.fromViewer = OfferingViewer{std::move(*viewerDeviceId), std::move(*viewerPublicKey),
                                    textField(*viewer, "keyFingerprint"), textField(*viewer, "deviceName")};
  offer.sdp = std::move(*sdp);
  // An empty fingerprint counts as not given, so a present viewerDtlsFp has text in it.
  offer.viewerDtlsFp = nonEmpty(textField(message, "viewerDtlsFp"));
  offer.remainingSec = numberField(message, "remainingSec");
  offer.expiresAt = numberField(message, "expiresAt");
  offer.iceServers = iceServersFrom(message);
  return offer;
}

// rtc_answer

Json RtcAnswerSent::toJson() const {
  Json message = messageObject(kType);
  message["targetViewerId"] = targetViewerId;
  message["sessionId"] = sessionId;
  message["dtlsSignature"] = dtlsSignature;
  message["sdp"] = descriptionJson(sdp);
  return message;
}

// Stricter than the delivered form below: the description and signature are required here, and
// only the description's type has a fallback.
std::optional<RtcAnswerSent> RtcAnswerSent::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto targetViewerId = textField(message, "targetViewerId");
  auto sessionId = textField(message, "sessionId");
  auto dtlsSignature = textField(message, "dtlsSignature");
  auto sdp = descriptionFrom(message, "answer");
  if (!targetViewerId || !sessionId || !dtlsSignature || !sdp) return std::nullopt;
  return RtcAnswerSent{std::move(*targetViewerId), std::move(*sessionId), std::move(*dtlsSignature),
                       std::move(*sdp)};
}

Json RtcAnswerDelivered::toJson() const {
  Json message = messageObject(kType);
  message["sessionId"] = sessionId;
  message["fromHostId"] = fromHostId;
  message["sdp"] = descriptionJson(sdp);
  message["dtlsSignature"] = dtlsSignature;
  putOptional(message, "hostDtlsFp", hostDtlsFp);
  return message;
}

// Only the two ids are required. An answer without a description or signature still parses, with
// empty text in their place, so a result here does not prove that there is an SDP to apply or a
// signature to verify.
std::optional<RtcAnswerDelivered> RtcAnswerDelivered::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto sessionId = textField(message, "sessionId");
  auto fromHostId = textField(message, "fromHostId");
  if (!sessionId || !fromHostId) return std::nullopt;
  RtcAnswerDelivered answer;
  answer.sessionId = std::move(*sessionId);
  answer.fromHostId = std::move(*fromHostId);
  if (const Json* description = objectField(message, "sdp")) {
    answer.sdp.type = textField(*description, "type").value_or("answer");
    answer.sdp.sdp = textField(*description, "sdp").value_or("");
  }
  answer.dtlsSignature = textField(message, "dtlsSignature").value_or("");
  // Not passed through nonEmpty(), so empty text stays present here, unlike viewerDtlsFp in the
  // offer.
  answer.hostDtlsFp = textField(message, "hostDtlsFp");
  return answer;
}

// rtc_ice

Json RtcIceSent::toJson(CandidateSender sender) const {
  Json message = messageObject(kType);
  message["targetDeviceId"] = targetDeviceId;
  message["sessionId"] = sessionId;
  message["candidate"] = candidateJson(candidate, sender);
  return message;
}

std::optional<RtcIceSent> RtcIceSent::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto targetDeviceId = textField(message, "targetDeviceId");
  auto sessionId = textField(message, "sessionId");
  // No default index, so a candidate sent without one keeps it absent and the gap can be passed on
  // as it was.
  auto candidate = candidateFrom(message, std::nullopt);
  if (!targetDeviceId || !sessionId || !candidate) return std::nullopt;
  return RtcIceSent{std::move(*targetDeviceId), std::move(*sessionId), std::move(*candidate)};
}

Json RtcIceDelivered::toJson() const {
  Json message = messageObject(kType);
  message["sessionId"] = sessionId;
  message["fromDeviceId"] = fromDeviceId;
  message["candidate"] = candidateJson(candidate, std::nullopt);
  return message;
}

std::optional<RtcIceDelivered> RtcIceDelivered::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto sessionId = textField(message, "sessionId");
  auto fromDeviceId = textField(message, "fromDeviceId");
  // A missing index becomes 0, the first m-line, so a parsed delivery has an index to use.
  // Building it again writes "sdpMLineIndex": 0 even if the key was not there before.
  auto candidate = candidateFrom(message, 0);
  if (!sessionId || !fromDeviceId || !candidate) return std::nullopt;
  return RtcIceDelivered{std::move(*sessionId), std::move(*fromDeviceId), std::move(*candidate)};
}

// rtc_hangup

Json RtcHangupSent::toJson() const {
  Json message = messageObject(kType);
  message["targetDeviceId"] = targetDeviceId;
  putOptional(message, "sessionId", sessionId);
  putOptional(message, "reason", reason);
  return message;
}

// Only the target is required, so a hangup may leave its session unnamed.
std::optional<RtcHangupSent> RtcHangupSent::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto targetDeviceId = textField(message, "targetDeviceId");
  if (!targetDeviceId) return std::nullopt;
  return RtcHangupSent{std::move(*targetDeviceId), textField(message, "sessionId"), textField(message, "reason")};
}

Json RtcHangupToHost::toJson() const {
  Json message = messageObject(kType);
  message["fromDeviceId"] = fromDeviceId;
  putOptional(message, "sessionId", sessionId);
  putOptional(message, "reason", reason);
  return message;
}

std::optional<RtcHangupToHost> RtcHangupToHost::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto fromDeviceId = textField(message, "fromDeviceId");
  if (!fromDeviceId) return std::nullopt;
  // An empty session id is read as none, so the host sees one form of a hangup that names no
  // session.
  return RtcHangupToHost{std::move(*fromDeviceId), nonEmpty(textField(message, "sessionId")),
                         textField(message, "reason")};
}

Json RtcHangupToViewer::toJson() const {
  Json message = messageObject(kType);
  message["sessionId"] = sessionId;
  putOptional(message, "fromDeviceId", fromDeviceId);
  putOptional(message, "reason", reason);
  return message;
}

// The reverse of the host's form: the session id is required and the sending device is optional.
std::optional<RtcHangupToViewer> RtcHangupToViewer::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  auto sessionId = textField(message, "sessionId");
  if (!sessionId) return std::nullopt;
  return RtcHangupToViewer{std::move(*sessionId), textField(message, "fromDeviceId"),
                           textField(message, "reason")};
}

// host_offline, error

Json HostOffline::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "error", error);
  return message;
}

// The error text is optional, so the type alone is enough for the notice to be recognised.
std::optional<HostOffline> HostOffline::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return HostOffline{textField(message, "error")};
}

Json RelayError::toJson() const {
  Json message = messageObject(kType);
  putOptional(message, "error", error);
  return message;
}

std::optional<RelayError> RelayError::fromJson(const Json& message) {
  if (!hasType(message, kType)) return std::nullopt;
  return RelayError{textField(message, "error")};
}

// Gives nothing both for a frame that cannot be read and for a message that does not parse as a
// HostInbound type, so the caller cannot tell these apart.
std::optional<HostInbound> parseHostInbound(WireFrame frame) {
  const auto message = readMessageObject(frame, kHostSignalingFrameLimit);
  if (!message) return std::nullopt;
  return parseCatalogueMessage<HostInbound, HostInbound>(*message).parsed;
}

std::optional<ViewerInbound> parseViewerInbound(WireFrame frame) {
  // Not const, unlike in the other two parse functions, because an unknown message is moved into
  // the result.
  auto message = readMessageObject(frame, kViewerSignalingFrameLimit);
  if (!message) return std::nullopt;
  using Known = std::variant<HelloChallenge, AuthOk, PresenceUpdate, AccountDeleted, DeviceAdded, TwoFactorPrompt,
                             TwoFactorApproved, RtcAnswerDelivered, RtcIceDelivered, RtcHangupToViewer,
                             HostOffline, RelayError>;
  // Known lists the types that can be parsed and leaves out UnknownMessage, which is the fallback.
  // A message type added for the viewer must be listed here too, or it will be reported as
  // unknown.
  auto outcome = parseCatalogueMessage<ViewerInbound, Known>(*message);
  // An unknown type is handed on with its full JSON, while a known but malformed message gives
  // nothing: an rtc_hangup without "sessionId" takes the return below with an empty result.
  if (!outcome.known) return ViewerInbound{UnknownMessage{std::move(*message)}};
  return std::move(outcome.parsed);
}

// The caller supplies the size limit, whereas the host and viewer functions each use a fixed one.
// As with the host, unknown and malformed messages both give nothing.
std::optional<RelayInbound> parseRelayInbound(WireFrame frame, FrameLimit limit) {
  const auto message = readMessageObject(frame, limit);
  if (!message) return std::nullopt;
  return parseCatalogueMessage<RelayInbound, RelayInbound>(*message).parsed;
}

}  // namespace quorvex::protocol::signaling
