#pragma once

#include <QObject>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/relay_client/relay_rest_transport.hpp"
#include "viewer/app/services/remote_api_exception.hpp"

namespace quorvex::viewer {

using TransportTimings = relay_client::RestTimings;
// One JSON call to the relay; the viewer always says how many attempts it allows.
using ApiRequest = relay_client::RestRequest;

// How the viewer reads the relay's answers: every failure the user is to read becomes a
// RemoteApiException with its Korean text. Answers that say no (status 400 and up, or "ok":
// false) are never retried; the shared transport retries gateway errors, unreadable answers
// and transient network failures while attempts remain.
class RemoteApiTransport : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(ApiResult<nlohmann::json>)>;

  explicit RemoteApiTransport(TransportTimings timings = {}, QObject* parent = nullptr);

  // `done` runs once, later, on this object's thread; never after this object is gone.
  void send(ApiRequest request, Completion done);

 private:
  relay_client::RelayRestTransport* transport_;
};

}  // namespace quorvex::viewer
