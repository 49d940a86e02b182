#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "viewer/app/services/remote_api_exception.hpp"

namespace quorvex::viewer {

struct TransportTimings {
  // Pause before the 2nd, 3rd, … attempt; the last entry repeats for every later one.
  std::vector<std::chrono::milliseconds> backoff{std::chrono::milliseconds(300), std::chrono::milliseconds(700),
                                                 std::chrono::milliseconds(1400), std::chrono::milliseconds(2400),
                                                 std::chrono::milliseconds(3200)};
  std::chrono::milliseconds connectTimeout{10'000};
};

// One JSON call to the relay.
struct ApiRequest {
  QString method;  // "GET", "POST" or "DELETE"
  QString url;
  int maxAttempts = 4;
  // Sent as "Authorization: Bearer …" when present.
  std::optional<std::string> bearerToken;
  // POST sends it, or "{}" without one.
  std::optional<nlohmann::json> body;
  std::chrono::milliseconds perAttemptTimeout{15'000};
};

// The viewer's one way to call the relay: a fresh connection per attempt, closed after
// it; gateway errors, unreadable answers and transient network failures retried with
// back-off; every failure the user reads mapped to a RemoteApiException. Answers that
// say no (status 400 and up, or "ok": false) are never retried.
class RemoteApiTransport : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(ApiResult<nlohmann::json>)>;

  explicit RemoteApiTransport(TransportTimings timings = {}, QObject* parent = nullptr);

  // `done` runs once, later, on this object's thread; never after this object is gone.
  void send(ApiRequest request, Completion done);

 private:
  TransportTimings timings_;
};

}  // namespace quorvex::viewer
