/*
 * Signs the host in at the relay and registers it as a device, keeping the results in the identity
 * store. A pairing code and a browser sign-in both lead through storeAccount to finishLink, which
 * runs registerHostDevice; that method can also be called alone once an account is stored. The
 * store links the steps: registration reads the token and account id that storeAccount has just
 * written, so this order must hold. Outcomes reach the caller through the completion, where an
 * empty optional means success.
 */
#include "host_account_linker.hpp"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <cctype>

#include "common/protocol/device_platform.hpp"
#include "common/protocol/os_version.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unix_time.hpp"
#include "common/relay_client/web_sign_in_poll.hpp"
#include "host/signaling/host_status_texts.hpp"

namespace quorvex::host {
namespace {

namespace rest = protocol::rest;
using relay_client::RestAnswer;
using relay_client::RestFailure;
using relay_client::RestOutcome;
using relay_client::WebSignInChallenge;
using relay_client::WebSignInPoll;

constexpr const char* kErrorDomain = "Quorvex";
constexpr const char* kDefaultDisplayName = "Halvern User";

// The code is picked by the calling method, not taken from the HTTP reply. The relay's own "error"
// text wins over the fallback when the answer has one.
Error linkError(int code, const nlohmann::json& answer, const char* fallback) {
  return Error{kErrorDomain, code, protocol::textField(answer, "error").value_or(fallback)};
}

Error webSignInTimedOut() {
  return Error{kErrorDomain, 408, "브라우저 소셜 로그인이 시간 초과되었거나 아직 완료되지 않았습니다."};
}

// The host reads every answer by its keys: whatever is not a JSON object reads as {}.
Result<nlohmann::json> hostAnswer(const RestOutcome& outcome) {
  // The HTTP status is dropped here, so a refusal such as {"error": "..."} also arrives as a
  // value; callers notice it by the keys it lacks.
  if (const auto* answer = std::get_if<RestAnswer>(&outcome)) {
    return answer->body && answer->body->is_object() ? *answer->body : nlohmann::json::object();
  }
  const auto& failure = std::get<RestFailure>(outcome);
  // Qt's network error number is kept as the code. Other kinds of failure are reported as an
  // invalid URL.
  if (failure.kind == RestFailure::Kind::network) {
    return Error{"QNetworkReply", failure.networkError, failure.description.toStdString()};
  }
  return Error{kErrorDomain, 400, "Invalid URL"};
}

}  // namespace

// Raises the first character after white space and lowers the rest, so "gOOGLE" becomes "Google".
// The cast to unsigned char is needed because the cctype functions are undefined for negative
// values, which bytes of UTF-8 text can be where char is signed.
std::string capitalizedWords(const std::string& text) {
  std::string out = text;
  bool wordStart = true;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isspace(byte)) {
      wordStart = true;
      continue;
    }
    c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
    wordStart = false;
  }
  return out;
}

HostAccountLinker::HostAccountLinker(HostIdentityStore& store, SignalingTimings timings, QObject* parent)
    : QObject(parent),
      store_(store),
      timings_(timings),
      transport_(new relay_client::RelayRestTransport({{}, timings.restTimeout}, this)),
      openBrowser_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

// Reads the store on every call, so a changed server address counts from the next request on.
// Slashes are cut from the end of the base so that "host//" and "/x" join to "host/x".
std::string HostAccountLinker::endpoint(std::string_view path) const {
  const HostPersistedState state = store_.state();
  std::string base =
      effectiveRelayEndpoints({state.serverHttpBase, state.serverWsUrl}, processEnvironment).serverHttpBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

void HostAccountLinker::postJson(std::string_view path, const nlohmann::json& body,
                                 const std::optional<std::string>& bearerToken,
                                 std::function<void(Result<nlohmann::json>)> done) {
  relay_client::RestRequest request;
  request.url = QString::fromStdString(endpoint(path));
  request.bearerToken = bearerToken;
  request.body = body;
  request.perAttemptTimeout = timings_.restTimeout;
  // The transport is our child: its callbacks never outlive this object.
  transport_->send(std::move(request), [done = std::move(done)](RestOutcome outcome) { done(hostAnswer(outcome)); });
}

void HostAccountLinker::storeAccount(const rest::SignInAnswer& answer, const std::string& fallbackDisplayName,
                                     const std::string& deviceName) {
  // One update writes token and account together. deviceId stays as it was until
  // registerHostDevice gets one from the relay.
  store_.update([&](HostPersistedState& state) {
    state.accessToken = answer.accessToken;
    state.accountId = answer.account.accountId;
    state.displayName = answer.account.displayName.value_or(fallbackDisplayName);
    state.deviceName = deviceName;
  });
}

// Listeners hear accountChanged before the completion runs, and only when registration succeeded.
// The completion itself does not depend on the linker, so it runs whether or not self is still
// there.
void HostAccountLinker::finishLink(Completion done) {
  QPointer<HostAccountLinker> self(this);
  registerHostDevice([self, done](std::optional<Error> error) {
    if (!error && self) emit self->accountChanged();
    done(std::move(error));
  });
}

void HostAccountLinker::claimPairingCode(const std::string& code, const std::string& deviceName, Completion done) {
  // Goes out without a bearer token, since the answer is what brings one. If it does not read as a
  // sign-in, nothing is stored.
  postJson(rest::kPairingClaimPath, rest::PairingClaimRequest{code}.toJson(), std::nullopt,
           [this, deviceName, done](Result<nlohmann::json> answer) {
             if (!answer) return done(answer.error());
             const auto signIn = rest::SignInAnswer::fromJson(answer.value());
             if (!signIn) return done(linkError(404, answer.value(), "등록 코드 확인에 실패했습니다."));
             storeAccount(*signIn, kDefaultDisplayName, deviceName);
             finishLink(done);
           });
}

void HostAccountLinker::signInViaWebBridge(const std::string& provider, const std::string& deviceName, Completion done) {
  // std::function needs a copyable lambda; the shared pointer allows that and still lets the
  // callback move the pair out once it is ready to poll.
  auto pair = std::make_shared<WebSignInChallenge>(WebSignInChallenge::create());
  // Only the challenge is sent here. The matching verifier follows in the poll requests, which
  // ties them to this sign-in.
  postJson(rest::kWebSessionPath, rest::WebSessionRequest{provider, pair->challenge()}.toJson(), std::nullopt,
           [this, provider, deviceName, pair, done](Result<nlohmann::json> answer) {
             if (!answer) return done(answer.error());
             const auto launch = rest::WebSessionAnswer::fromJson(answer.value())->launchUrl;
             const QString written = launch ? QString::fromStdString(*launch) : QString();
             const QUrl url(written, QUrl::StrictMode);
             // The scheme is compared as written: only "https" and "http" open in a browser.
             const QString scheme = written.section(':', 0, 0);
             // QUrl turns a scheme into lower case, while this test uses the raw text, so "HTTPS:"
             // is refused. The check must come before the opener: QDesktopServices would pass
             // other schemes, such as "file", to whatever program handles them.
             if (!launch || !url.isValid() || (scheme != "https" && scheme != "http") || url.host().isEmpty()) {
               return done(linkError(400, answer.value(), "OAuth 보안 세션 발급에 실패했습니다."));
             }
             openBrowser_(url);
             emit statusUpdated(webSignInWaitingText(provider));
             pollWebSignIn(std::move(*pair), provider, deviceName, done);
           });
}

void HostAccountLinker::pollWebSignIn(relay_client::WebSignInChallenge pair, const std::string& provider,
                                      const std::string& deviceName, Completion done) {
  relay_client::WebSignInPolicy policy;
  policy.interval = timings_.webSignInPollInterval;
  policy.maxPolls = timings_.webSignInMaxPolls;
  // The finished handler below dereferences answer.signIn, so a completed outcome has to mean that
  // a sign-in is present.
  policy.completedNeedsSignIn = true;
  // A transport error ends the sign-in with that error; every answer is read by its status.
  auto sendPoll = [this, done](const std::string& verifier, WebSignInPoll::Reply reply) {
    postJson(rest::kAuthPollPath, rest::AuthPollRequest{verifier}.toJson(), std::nullopt,
             [reply, done](Result<nlohmann::json> answer) {
               if (!answer) {
                 // This path reports the error through done itself, so the poll is given up first.
                 reply.abandon();
                 return done(answer.error());
               }
               reply.answered(*rest::AuthPollAnswer::fromJson(answer.value()));
             });
  };
  auto finished = [this, provider, deviceName, done](WebSignInPoll::Outcome outcome,
                                                      const rest::AuthPollAnswer& answer) {
    // Every outcome other than completed is shown to the user as a timeout.
    if (outcome != WebSignInPoll::Outcome::completed) return done(webSignInTimedOut());
    // The provider's name serves as display name when the account has none: "google" gives "Google
    // User".
    storeAccount(*answer.signIn, capitalizedWords(provider) + " User", deviceName);
    finishLink(done);
  };
  WebSignInPoll::start(std::move(pair), policy, std::move(sendPoll), {}, std::move(finished), this);
}

// Needs a stored token and account id. The failures found before the request are delivered by a
// zero timer, so done does not run inside this call; with this as context, the timer is dropped if
// the linker goes first.
void HostAccountLinker::registerHostDevice(Completion done) {
  const HostPersistedState state = store_.state();
  if (!state.accessToken || !state.accountId) {
    QTimer::singleShot(0, this, [done] { done(Error{kErrorDomain, 401, "먼저 계정 연동이 필요합니다."}); });
    return;
  }
  const auto publicKey = store_.publicKeyBase64();
  const auto fingerprint = store_.publicKeyFingerprintHex();
  const std::int64_t timestamp = unixSecondsNow();
  // A fingerprint error is carried in the signature result, so the check below covers both. The
  // statement cannot be built without the fingerprint.
  const auto signature =
      fingerprint ? store_.signUtf8(registrationStatement(*state.accountId, kDevicePlatform, rest::kRoleHost,
                                                          fingerprint.value(), timestamp))
                  : Result<std::string>(fingerprint.error());
  if (!publicKey || !signature) {
    const Error error = !publicKey ? publicKey.error() : signature.error();
    QTimer::singleShot(0, this, [done, error] { done(error); });
    return;
  }

  rest::DeviceRegistration registration;
  registration.deviceName = state.deviceName;
  registration.platform = kDevicePlatform;
  registration.role = rest::kRoleHost;
  registration.ed25519PublicKey = publicKey.value();
  // Must be the very timestamp that was signed above, as must platform and role; reading the clock
  // again could give a value the signature does not cover.
  registration.timestamp = timestamp;
  registration.signature = signature.value();
  registration.osVersion = operatingSystemVersionText();
  postJson(rest::kDeviceRegisterPath, registration.toJson(), state.accessToken,
           [this, done](Result<nlohmann::json> answer) {
             if (!answer) return done(answer.error());
             const auto registered = rest::DeviceRegistrationAnswer::fromJson(answer.value());
             if (!registered) return done(linkError(400, answer.value(), "기기 등록 실패"));
             // A relay that binds tokens to devices answers one for this host: it replaces the
             // token we registered with (the viewer's, or a sign-in's), which can do far more.
             store_.update([&](HostPersistedState& state) {
               // startOnlineLoop in the signaling agent needs both the device id and the token, so
               // they change in one update. Without a device token in the answer, the present
               // token stays.
               state.deviceId = registered->device.deviceId;
               if (registered->deviceAccessToken) state.accessToken = *registered->deviceAccessToken;
             });
             done(std::nullopt);
           });
}

}  // namespace quorvex::host
