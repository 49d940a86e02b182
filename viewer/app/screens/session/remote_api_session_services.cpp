/*
 * Passes session calls on to the RemoteApiClient and re-emits the client's signalingEvent as its
 * own. Once the client is destroyed the calls still work but do nothing: no device id, an empty
 * signature, an empty STUN list, a dropped message.
 */
#include "viewer/app/screens/session/remote_api_session_services.hpp"

namespace quorvex::viewer {

RemoteApiSessionServices::RemoteApiSessionServices(RemoteApiClient& client, QObject* parent)
    : SessionServices(parent), client_(&client) {
  connect(&client, &RemoteApiClient::signalingEvent, this, &SessionServices::signalingEvent);
}

std::optional<std::string> RemoteApiSessionServices::viewerDeviceId() const {
  return client_ ? client_->viewerDeviceId() : std::nullopt;
}

std::string RemoteApiSessionServices::signUtf8(std::string_view text) const {
  // Callers must take an empty string as "not signed": it also comes back while the client has no
  // crypto identity.
  if (!client_ || !client_->cryptoIdentity()) return {};
  return client_->cryptoIdentity()->signUtf8(text);
}

std::vector<std::string> RemoteApiSessionServices::defaultStunUrls() const {
  std::vector<std::string> urls;
  if (client_) {
    for (const QString& url : client_->endpoints().stunUrls) urls.push_back(url.toStdString());
  }
  return urls;
}

void RemoteApiSessionServices::sendSignaling(const nlohmann::json& message) {
  if (client_) client_->sendSignaling(message);
}

}  // namespace quorvex::viewer
