#pragma once

#include <QObject>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::viewer {

// What a session needs from the signed-in client: the viewer's device, its signature, the
// default STUN servers and the signaling socket.
class SessionServices : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual std::optional<std::string> viewerDeviceId() const = 0;
  virtual std::string signUtf8(std::string_view text) const = 0;
  virtual std::vector<std::string> defaultStunUrls() const = 0;
  // One message to the relay; dropped when the socket is down.
  virtual void sendSignaling(const nlohmann::json& message) = 0;

 signals:
  // Every signaling message the client passed on, from the moment of subscribing.
  void signalingEvent(const protocol::signaling::ViewerInbound& message);
};

}  // namespace quorvex::viewer
