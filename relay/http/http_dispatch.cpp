/*
 * Picks the lane a request runs on and builds its answer, offering it to the REST calls, the web
 * pages and the app files in that order, then the health check, then a 404. finishResponse has to
 * come after that, because for HEAD it empties the body.
 */
#include "relay/http/http_dispatch.hpp"

#include "common/protocol/messages/rest_messages.hpp"
#include "relay/http/url_codec.hpp"

namespace quorvex::relay {
namespace {

namespace http = boost::beast::http;
using Json = nlohmann::json;

constexpr std::string_view kHealthPath = "/healthz";
constexpr const char* kStrictTransportSecurity = "max-age=31536000";

}  // namespace

RequestLane laneFor(const HttpRequest& request) {
  const std::string_view path = pathOf(request.target());
  if (path == kHealthPath || path == protocol::rest::kBootstrapPath) return RequestLane::Inline;
  // Other methods on the login path fall through to the store workers.
  if ((path == protocol::rest::kReviewerLoginPath && request.method() == http::verb::post) ||
      WebPages::hashesPassword(request)) {
    return RequestLane::PasswordWorkers;
  }
  return RequestLane::StoreWorkers;
}

HttpResponse answerRequest(RelayServices& services, const HttpRequest& request, const ClientInfo& client) {
  if (RestApi::handles(request)) return services.rest->handle(request, client);
  if (WebPages::handles(request)) return services.pages->handle(request, client);
  if (AppFiles::handles(request)) return services.appFiles->handle(request);
  if (pathOf(request.target()) == kHealthPath) return jsonResponse(request, 200, Json{{"ok", true}});
  return jsonResponse(request, 404, Json{{"ok", false}, {"error", texts::kNotFound}});
}

void finishResponse(HttpResponse& response, bool head, const ClientInfo& client) {
  if (client.secure) response.set(http::field::strict_transport_security, kStrictTransportSecurity);
  if (head) {
    // The length is read before the body is cleared: a 512-byte page leaves with no body and
    // Content-Length 512.
    const auto length = response.body().size();
    response.body().clear();
    response.content_length(length);
  }
}

HttpResponse busyResponse(const HttpRequest& request) {
  return jsonResponse(request, 503, Json{{"ok", false}, {"error", texts::kBusy}});
}

}  // namespace quorvex::relay
