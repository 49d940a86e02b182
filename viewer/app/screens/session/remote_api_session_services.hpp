/*
 * Lets a session reach signaling, signing and the STUN list through the SessionServices interface,
 * without holding the client itself.
 */
#pragma once

#include <QPointer>

#include "viewer/app/screens/session/session_services.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

// SessionServices of the viewer's one RemoteApiClient.
class RemoteApiSessionServices final : public SessionServices {
  Q_OBJECT

 public:
  explicit RemoteApiSessionServices(RemoteApiClient& client, QObject* parent = nullptr);

  std::optional<std::string> viewerDeviceId() const override;
  std::string signUtf8(std::string_view text) const override;
  std::vector<std::string> defaultStunUrls() const override;
  void sendSignaling(const nlohmann::json& message) override;

 private:
  // Not owned. QPointer turns null when the client is destroyed, so each method tests it before
  // use.
  QPointer<RemoteApiClient> client_;
};

}  // namespace quorvex::viewer
