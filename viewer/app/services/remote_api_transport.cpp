/*
 * Turns the outcome of a REST exchange into an ApiResult: only a JSON object that does not refuse
 * the request passes as a value. The relay transport does the exchange; when it reports,
 * std::visit picks the viewerReading overload for a failure or an answer, and its result goes to
 * the caller's callback.
 */
#include "remote_api_transport.hpp"

#include <optional>

namespace quorvex::viewer {
namespace {

using Json = nlohmann::json;
using relay_client::RestAnswer;
using relay_client::RestFailure;
using relay_client::RestOutcome;

constexpr const char* kErrorDomain = "Quorvex";
constexpr int kInternalFault = 1201;

// The answer's "error" as text, when present and not blank.
std::optional<QString> errorMessageOf(const Json& answer) {
  auto found = answer.find("error");
  if (found == answer.end() || found->is_null()) return std::nullopt;
  // An error that is no string, such as {"code":7}, is shown as compact JSON; the replace handler
  // keeps dump from throwing on invalid UTF-8.
  const std::string text =
      found->is_string() ? found->get<std::string>() : found->dump(-1, ' ', false, Json::error_handler_t::replace);
  const QString message = QString::fromStdString(text);
  if (message.trimmed().isEmpty()) return std::nullopt;
  return message;
}

ApiResult<Json> viewerReading(const RestFailure& failure) {
  switch (failure.kind) {
    case RestFailure::Kind::invalidUrl:
      return Error{kErrorDomain, kInternalFault, "Invalid service URL"};
    case RestFailure::Kind::unsupportedMethod:
      return RemoteApiException::withMessage(texts::unsupportedMethod(failure.description));
    case RestFailure::Kind::noAttempt:
      return RemoteApiException::network(texts::kNetworkNoAttempt);
    case RestFailure::Kind::network:
      break;
  }
  return RemoteApiException::network();
}

ApiResult<Json> viewerReading(const RestAnswer& answer) {
  // Comes first because the checks below dereference the body; even a 200 fails here.
  if (!answer.body) return RemoteApiException::fromStatus(texts::unreadableAnswer(answer.status), answer.status);
  if (!answer.body->is_object()) return Error{kErrorDomain, kInternalFault, "Service answer is not a JSON object"};
  const auto ok = answer.body->find("ok");
  // A missing or non-boolean "ok" refuses nothing. Status 200 with {"ok":false} and no "error"
  // fails with the requestFailed text for 200.
  const bool refused = ok != answer.body->end() && ok->is_boolean() && !ok->get<bool>();
  if (answer.status >= 400 || refused) {
    return RemoteApiException::fromStatus(errorMessageOf(*answer.body).value_or(texts::requestFailed(answer.status)),
                                          answer.status);
  }
  return *answer.body;
}

}  // namespace

RemoteApiTransport::RemoteApiTransport(TransportTimings timings, QObject* parent)
    : QObject(parent), transport_(new relay_client::RelayRestTransport(std::move(timings), this)) {}

void RemoteApiTransport::send(ApiRequest request, Completion done) {
  transport_->send(std::move(request), [done = std::move(done)](RestOutcome outcome) {
    done(std::visit([](const auto& reading) { return viewerReading(reading); }, outcome));
  });
}

}  // namespace quorvex::viewer
