#include "relay/http/rest_api.hpp"

#include <string_view>

#include "common/protocol/messages/rest_messages.hpp"
#include "relay/http/url_codec.hpp"

namespace quorvex::relay {
namespace {

namespace http = boost::beast::http;
namespace rest = protocol::rest;
using Json = nlohmann::json;

constexpr std::string_view kDevicesPrefix = rest::kDevicePathPrefix;

HttpResponse errorResponse(const HttpRequest& request, const Error& error) {
  return jsonResponse(request, static_cast<unsigned>(error.code), Json{{"ok", false}, {"error", error.description}});
}

HttpResponse answer(const HttpRequest& request, const Result<Json>& result) {
  return result ? jsonResponse(request, 200, result.value()) : errorResponse(request, result.error());
}

}  // namespace

HttpResponse jsonResponse(const HttpRequest& request, unsigned status, const Json& body) {
  HttpResponse response{static_cast<http::status>(status), request.version()};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  if (status == 429) response.set(http::field::retry_after, "60");
  response.keep_alive(request.keep_alive());
  response.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  response.prepare_payload();
  return response;
}

bool RestApi::handles(const HttpRequest& request) { return pathOf(request.target()).starts_with("/v1/"); }

HttpResponse RestApi::handle(const HttpRequest& request, const ClientInfo& client) {
  const std::string_view target = request.target();
  const std::string path(pathOf(target));
  const http::verb method = request.method();

  if (path == rest::kBootstrapPath && method == http::verb::get) {
    return jsonResponse(request, 200, accounts_->bootstrapDocument());
  }

  struct Route {
    std::string_view path;
    http::verb method;
    bool authenticated;
  };
  static const Route kRoutes[] = {
      {rest::kPairingCreatePath, http::verb::post, true},
      {rest::kPairingClaimPath, http::verb::post, false},
      {rest::kWebSessionPath, http::verb::post, false},
      {rest::kAuthPollPath, http::verb::post, false},
      {rest::kReviewerLoginPath, http::verb::post, false},
      {rest::kDeviceRegisterPath, http::verb::post, true},
      {rest::kDevicesPath, http::verb::get, true},
      {rest::kAccountPath, http::verb::delete_, true},
      {rest::kTwoFactorCreatePath, http::verb::post, true},
      {rest::kTwoFactorStatusPath, http::verb::get, true},
      {rest::kTwoFactorApprovePath, http::verb::post, true},
  };
  const Route* route = nullptr;
  bool pathKnown = false;
  for (const Route& candidate : kRoutes) {
    if (path != candidate.path) continue;
    pathKnown = true;
    if (method == candidate.method) route = &candidate;
  }
  // "/v1/remote/devices/{id}" takes only DELETE; fixed paths below it ("register") win.
  const bool devicePath = !pathKnown && path.starts_with(kDevicesPrefix) && path.size() > kDevicesPrefix.size();
  const bool deviceDelete = devicePath && method == http::verb::delete_;
  if (devicePath) pathKnown = true;
  if (!route && !deviceDelete) {
    return pathKnown ? jsonResponse(request, 405, Json{{"ok", false}, {"error", texts::kBadRequest}})
                     : jsonResponse(request, 404, Json{{"ok", false}, {"error", texts::kNotFound}});
  }

  Json body = Json::object();
  if (method == http::verb::post) {
    const std::string& text = request.body();
    body = text.empty() ? Json::object() : Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) return errorResponse(request, apiError(400, texts::kBadRequest));
  }

  std::optional<AccountRecord> account;
  if (deviceDelete || route->authenticated) {
    auto authenticated = accounts_->authenticate(request[http::field::authorization]);
    if (!authenticated) return errorResponse(request, authenticated.error());
    account = authenticated.value();
  }

  if (deviceDelete) {
    return answer(request, accounts_->deleteDevice(*account, percentDecode(path.substr(kDevicesPrefix.size()))));
  }
  if (path == rest::kPairingCreatePath) return answer(request, accounts_->createPairingCode(*account));
  if (path == rest::kPairingClaimPath) return answer(request, accounts_->claimPairingCode(body, client.address));
  if (path == rest::kWebSessionPath) return answer(request, accounts_->createWebSession(body));
  if (path == rest::kAuthPollPath) return answer(request, accounts_->pollWebSession(body, client.address));
  if (path == rest::kReviewerLoginPath) return answer(request, accounts_->reviewerLogin(body, client.address));
  if (path == rest::kDeviceRegisterPath) return answer(request, accounts_->registerDevice(*account, body));
  if (path == rest::kDevicesPath) return answer(request, accounts_->listHosts(*account));
  if (path == rest::kAccountPath) return answer(request, accounts_->deleteAccount(*account));
  if (path == rest::kTwoFactorCreatePath) return answer(request, accounts_->createApprovalRequest(*account, body));
  if (path == rest::kTwoFactorStatusPath) {
    return answer(request, accounts_->approvalStatus(*account, queryValue(target, "requestId")));
  }
  // "/v1/remote/2fa/approve"
  auto shortCode = body.find("shortCode");
  if (shortCode == body.end() || !shortCode->is_string()) {
    return errorResponse(request, apiError(400, texts::kBadRequest));
  }
  return answer(request, accounts_->approveByShortCode(*account, shortCode->get<std::string>(), client.address));
}

}  // namespace quorvex::relay
