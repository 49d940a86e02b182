/*
 * Sends one GET, with the request's default of a single attempt, and reduces the outcome to yes or
 * no; a network failure is simply a no.
 */
#include "common/relay_client/relay_health_check.hpp"

#include <variant>

namespace quorvex::relay_client {

void checkRelayHealth(RelayRestTransport& transport, const QString& restBase, std::chrono::milliseconds timeout,
                      std::function<void(bool answers)> done) {
  RestRequest request;
  request.method = QStringLiteral("GET");
  request.url = restBase + QStringLiteral("/healthz");
  request.perAttemptTimeout = timeout;
  transport.send(std::move(request), [done = std::move(done)](RestOutcome outcome) {
    const auto* answer = std::get_if<RestAnswer>(&outcome);
    // Each test guards the next: reading a missing key is undefined on a const object, and
    // get<bool> would throw for {"ok": 1}.
    const bool answers = answer != nullptr && answer->status == 200 && answer->body && answer->body->is_object() &&
                         answer->body->contains("ok") && (*answer->body)["ok"].is_boolean() &&
                         (*answer->body)["ok"].get<bool>();
    done(answers);
  });
}

}  // namespace quorvex::relay_client
