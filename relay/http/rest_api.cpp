/*
 * Answers the relay's JSON calls. handle() finds the route, reads a POST body, authenticates the
 * caller where the route asks for it, and then passes the call to the account or approval service.
 * The steps run in that order, so an unknown path or a malformed body is refused before the token
 * is looked at. Service results pass through answer(), and both successes and failures end in
 * jsonResponse(), which sets the shared headers.
 */
#include "relay/http/rest_api.hpp"

#include <string_view>

#include "common/protocol/messages/rest_messages.hpp"
#include "relay/access_rules.hpp"
#include "relay/http/url_codec.hpp"

namespace quorvex::relay {
namespace {

namespace http = boost::beast::http;
namespace rest = protocol::rest;
using Json = nlohmann::json;

constexpr std::string_view kDevicesPrefix = rest::kDevicePathPrefix;

// Who may call a route: anyone, any signed-in device, or a token that acts for the account
// (not a host's).
enum class Access { Anyone, AnyToken, Account };

struct Route {
  std::string_view path;
  http::verb method;
  Access access;
};

// A row only admits a call; the path tests at the end of handle() pick the service. A new row
// needs its own test there, or its calls fall through to the approval code. The access column also
// decides whether `caller` is filled, so a row whose service takes *caller must not be Anyone.
constexpr Route kRoutes[] = {
    {rest::kPairingCreatePath, http::verb::post, Access::Account},
    {rest::kPairingClaimPath, http::verb::post, Access::Anyone},
    {rest::kWebSessionPath, http::verb::post, Access::Anyone},
    {rest::kAuthPollPath, http::verb::post, Access::Anyone},
    {rest::kReviewerLoginPath, http::verb::post, Access::Anyone},
    {rest::kDeviceRegisterPath, http::verb::post, Access::AnyToken},
    {rest::kDevicesPath, http::verb::get, Access::Account},
    {rest::kAccountPath, http::verb::delete_, Access::Account},
    {rest::kTwoFactorCreatePath, http::verb::post, Access::Account},
    {rest::kTwoFactorStatusPath, http::verb::get, Access::Account},
    {rest::kTwoFactorApprovePath, http::verb::post, Access::Account},
};
// "/v1/remote/devices/{id}" takes only DELETE; the device rules decide which ids.
constexpr Route kDeviceDelete{"/v1/remote/devices/{id}", http::verb::delete_, Access::AnyToken};

// The error's code becomes the HTTP status unchanged, so services must use HTTP numbers:
// apiError(403, ...) gives a 403 reply.
HttpResponse errorResponse(const HttpRequest& request, const Error& error) {
  return jsonResponse(request, static_cast<unsigned>(error.code), Json{{"ok", false}, {"error", error.description}});
}

// A success is sent exactly as the service built it; no "ok" field is added here.
HttpResponse answer(const HttpRequest& request, const Result<Json>& result) {
  return result ? jsonResponse(request, 200, result.value()) : errorResponse(request, result.error());
}

}  // namespace

HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const Json& body) {
  HttpResponse response{static_cast<http::status>(status), request.version()};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  if (status == 429 || status == 503) response.set(http::field::retry_after, "60");
  response.keep_alive(request.keep_alive());
  // Compact output. Text that is not valid UTF-8 gets replacement characters; with the default
  // handler dump() would throw instead.
  response.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  response.prepare_payload();
  return response;
}

// The query is cut off first and the closing slash counts: "/v1/x?a=1" is handled here, "/v1" is
// not.
bool RestApi::handles(const HttpRequest& request) { return pathOf(request.target()).starts_with("/v1/"); }

HttpResponse RestApi::handle(const HttpRequest& request, const ClientInfo& client) {
  const std::string_view target = request.target();
  const std::string path(pathOf(target));
  const http::verb method = request.method();

  if (path == rest::kBootstrapPath && method == http::verb::get) {
    return jsonResponse(request, 200, accounts_->bootstrapDocument());
  }

  const Route* route = nullptr;
  // Kept apart from `route` so that a known path with the wrong method gets 405 and an unknown
  // path gets 404.
  bool pathKnown = false;
  for (const Route& candidate : kRoutes) {
    if (path != candidate.path) continue;
    pathKnown = true;
    if (method == candidate.method) route = &candidate;
  }
  // Fixed paths below "/v1/remote/devices/" ("register") win over a device id.
  const bool devicePath = !pathKnown && path.starts_with(kDevicesPrefix) && path.size() > kDevicesPrefix.size();
  // The size test demands at least one character after the prefix, so the bare prefix does not
  // count as a device with an empty id.
  if (devicePath) {
    pathKnown = true;
    if (method == kDeviceDelete.method) route = &kDeviceDelete;
  }
  if (route == nullptr) {
    return pathKnown ? jsonResponse(request, 405, Json{{"ok", false}, {"error", texts::kBadRequest}})
                     : jsonResponse(request, 404, Json{{"ok", false}, {"error", texts::kNotFound}});
  }

  Json body = Json::object();
  if (method == http::verb::post) {
    const std::string& text = request.body();
    // With exceptions off, broken JSON yields a discarded value, which is not an object and so
    // ends in the same 400 as an array or a number. An empty body counts as {}, which lets calls
    // without fields omit it.
    body = text.empty() ? Json::object() : Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) return errorResponse(request, apiError(400, texts::kBadRequest));
  }

  // Stays empty for Anyone routes; dereferencing it below is valid only on routes that went
  // through authenticate().
  std::optional<TokenHolder> caller;
  if (route->access != Access::Anyone) {
    auto authenticated = accounts_->authenticate(request[http::field::authorization]);
    if (!authenticated) return errorResponse(request, authenticated.error());
    caller = authenticated.value();
    if (route->access == Access::Account && !access_rules::mayActForAccount(caller->token)) {
      return errorResponse(request, apiError(403, texts::kForbidden));
    }
  }

  // Compared by address, because this route's path is a pattern that no request path is matched
  // against. The id is whatever follows the prefix, percent-decoded: "ab%2D1" becomes "ab-1".
  if (route == &kDeviceDelete) {
    return answer(request, accounts_->deleteDevice(*caller, percentDecode(path.substr(kDevicesPrefix.size()))));
  }
  if (path == rest::kPairingCreatePath) return answer(request, accounts_->createPairingCode(*caller));
  if (path == rest::kPairingClaimPath) return answer(request, accounts_->claimPairingCode(body, client.address));
  if (path == rest::kWebSessionPath) return answer(request, accounts_->createWebSession(body, client.address));
  if (path == rest::kAuthPollPath) return answer(request, accounts_->pollWebSession(body, client.address));
  if (path == rest::kReviewerLoginPath) return answer(request, accounts_->reviewerLogin(body, client.address));
  if (path == rest::kDeviceRegisterPath) return answer(request, accounts_->registerDevice(*caller, body));
  if (path == rest::kDevicesPath) return answer(request, accounts_->listDevices(*caller));
  if (path == rest::kAccountPath) return answer(request, accounts_->deleteAccount(*caller));
  if (path == rest::kTwoFactorCreatePath) return answer(request, approvals_->createRequest(*caller, body));
  if (path == rest::kTwoFactorStatusPath) {
    // Reads from the full target, since `path` has already lost its query.
    return answer(request, approvals_->status(*caller, queryValue(target, "requestId")));
  }
  // "/v1/remote/2fa/approve"
  auto shortCode = body.find("shortCode");
  // The type is checked first because get<std::string>() throws on a number such as 123456.
  if (shortCode == body.end() || !shortCode->is_string()) {
    return errorResponse(request, apiError(400, texts::kBadRequest));
  }
  // Here the approver is named by the caller's device and token; the web page passes an empty
  // Approver instead.
  const Approver approver{caller->token.deviceId, caller->token.tokenHash};
  return answer(request, approvals_->approve(caller->account, approver, shortCode->get<std::string>(), client.address));
}

}  // namespace quorvex::relay
