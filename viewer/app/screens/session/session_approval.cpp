/*
 * Turns the relay's approval into the few values a session needs, and derives the session id and
 * the starting countdown from them. JSON goes through the protocol catalogue's parser first, so
 * both entry points end in the same field-by-field copy. Missing or unreadable values stay unset
 * or empty instead of failing, and the fallbacks are applied only when a value is asked for.
 */
#include "viewer/app/screens/session/session_approval.hpp"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::viewer {

namespace signaling = protocol::signaling;

SessionApproval SessionApproval::fromJson(const nlohmann::json& approval) {
  SessionApproval parsed;
  if (!approval.is_object()) return parsed;
  // The catalogue's reading of an approval insists on the request id, which a session does
  // not need.
  nlohmann::json withRequest = approval;
  if (!withRequest.contains("requestId") || !withRequest["requestId"].is_string()) withRequest["requestId"] = "";
  const auto approved = signaling::TwoFactorApproved::fromApprovalObject(withRequest);
  return approved ? from(*approved) : parsed;
}

SessionApproval SessionApproval::from(const signaling::TwoFactorApproved& approved) {
  SessionApproval parsed;
  parsed.grantId = approved.grantId;
  parsed.grantToken = approved.grantToken;
  parsed.durationSec = approved.durationSec;
  if (approved.expiresAt) parsed.expiresAtMs = parseIsoDateTimeMs(*approved.expiresAt);
  // An empty list stays distinct from an absent one: SessionConnection falls back to the default
  // STUN servers only when the optional holds nothing.
  if (approved.iceServers) {
    parsed.iceServers.emplace();
    for (const signaling::IceServer& server : *approved.iceServers) {
      parsed.iceServers->push_back({server.urls, server.username.value_or(""), server.credential.value_or("")});
    }
  }
  if (approved.host) {
    parsed.hostPublicKey = approved.host->publicKey.value_or("");
    parsed.hostKeyFingerprint = approved.host->keyFingerprint.value_or("");
  }
  return parsed;
}

std::string SessionApproval::sessionIdAt(std::int64_t nowMs) const {
  if (grantId) return *grantId;
  return "sess_" + std::to_string(nowMs);
}

std::int64_t SessionApproval::initialRemainingSec() const {
  if (!durationSec || !std::isfinite(*durationSec)) return kDefaultRemainingSec;
  constexpr double kLimit = double(std::numeric_limits<std::int32_t>::max());
  // Clamped before the cast, because converting a double outside the integer's range is undefined.
  // 90.9 becomes 90, 1e12 becomes 2147483647, and a negative duration stays negative.
  return std::int64_t(std::clamp(std::trunc(*durationSec), -kLimit, kLimit));
}

std::optional<std::int64_t> parseIsoDateTimeMs(const std::string& text) {
  // A text without a UTC offset is read as local time.
  const QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toMSecsSinceEpoch();
}

}  // namespace quorvex::viewer
