#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvex::relay_client {

struct RestTimings {
  // Pause before the 2nd, 3rd, … attempt; the last entry repeats for every later one.
  std::vector<std::chrono::milliseconds> backoff{std::chrono::milliseconds(300), std::chrono::milliseconds(700),
                                                 std::chrono::milliseconds(1400), std::chrono::milliseconds(2400),
                                                 std::chrono::milliseconds(3200)};
  // Until the request is out; the attempt's own time-out bounds the whole exchange.
  std::chrono::milliseconds connectTimeout{10'000};
};

// One JSON call to the relay.
struct RestRequest {
  QString method = QStringLiteral("POST");  // "GET", "POST" or "DELETE"
  QString url;
  int maxAttempts = 1;
  // Sent as "Authorization: Bearer …" when present.
  std::optional<std::string> bearerToken;
  // POST sends it, or "{}" without one.
  std::optional<nlohmann::json> body;
  std::chrono::milliseconds perAttemptTimeout{15'000};
};

// What came back over HTTP on the attempt that ended the call.
struct RestAnswer {
  int status = 0;
  // Nothing when the body is not JSON (an HTML error page, say) or was cut off.
  std::optional<nlohmann::json> body;
};

// Why no answer came back.
struct RestFailure {
  enum class Kind {
    invalidUrl,         // not an http or https URL with a host
    unsupportedMethod,  // nothing was sent
    noAttempt,          // the call allowed no attempt at all
    network,            // refused, reset, timed out, TLS or protocol failure on the last attempt
  };
  Kind kind = Kind::network;
  // The network library's error and its text, for callers that pass them on.
  int networkError = 0;
  QString description;
};

using RestOutcome = std::variant<RestAnswer, RestFailure>;

// The one way host and viewer call the relay's REST interface: a fresh connection per
// attempt, closed after it; redirects are answers, never followed, so a bearer token goes
// only where it was addressed; an answer over 4 MiB is aborted while it streams in; each
// attempt has its own time-out. While attempts remain, transient network failures, gateway
// errors (502, 503, 504) and bodies that are not JSON are tried again after the back-off.
// How an answer is judged (status, "ok", "error") is the caller's business.
class RelayRestTransport : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(RestOutcome)>;

  static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

  explicit RelayRestTransport(RestTimings timings = {}, QObject* parent = nullptr);

  // `done` runs once, later, on this object's thread; never after this object is gone.
  void send(RestRequest request, Completion done);

 private:
  RestTimings timings_;
};

}  // namespace quorvex::relay_client
