#include "remote_api_client.hpp"

#include <QProcess>
#include <chrono>
#include <variant>

#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/messages/wire_frame.hpp"
#include "common/protocol/device_platform.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/os_version.hpp"
#include "common/protocol/relay_endpoints.hpp"
#include "common/protocol/unix_time.hpp"
#include "common/relay_client/web_sign_in_poll.hpp"

namespace quorvex::viewer {
namespace {

namespace sig = protocol::signaling;
namespace rest = protocol::rest;
using relay_client::WebSignInChallenge;
using relay_client::WebSignInPoll;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kErrorDomain = "Quorvex";
constexpr int kMalformedAnswer = 1202;
constexpr int kNoIdentity = 1203;
constexpr int kBootstrapAttempts = 2;
constexpr int kDefaultAttempts = 4;
// Two layers of retry: each of the 6 registration rounds allows the transport 2 attempts, so at
// most 12 go out. Rounds differ from attempts in that each one is signed anew.
constexpr int kRegistrationTransportAttempts = 2;
constexpr int kRegistrationAttempts = 6;
constexpr int kWebSignInPollAttempts = 3;
// Counted in QString's UTF-16 units, not in bytes.
constexpr int kOsVersionLimit = 64;


Error malformedAnswer(const char* what) { return Error{kErrorDomain, kMalformedAnswer, what}; }

// An empty callback is allowed, for callers with no interest in the outcome.
template <typename T>
void complete(const RemoteApiClient::Completion<T>& done, ApiResult<T> outcome) {
  if (done) done(std::move(outcome));
}

// Tells a passing fault from a final one while the user is still busy in the browser: no network,
// 429 or 503 means poll again, 404 ends the sign-in. A failure without a status code counts only
// if it is a network error.
bool retryableWhileWaiting(const RemoteApiException& failure) {
  return failure.isNetworkError || failure.statusCode == 429 || (failure.statusCode && *failure.statusCode >= 500);
}

// Fills in just what the caller left empty, so a supplied opener or version text wins.
RemoteApiEnvironment withDefaults(RemoteApiEnvironment environment) {
  if (!environment.openUrl) {
    environment.openUrl = [](const QUrl& url) {
      // True means that the launcher process was started, not that a browser showed the page. The
      // address is passed as a single argument, without a shell in between.
      return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    };
  }
  if (environment.operatingSystemVersion.empty()) environment.operatingSystemVersion = quorvex::operatingSystemVersionText();
  return environment;
}

}  // namespace

RemoteApiClient::RemoteApiClient(ServiceEndpoints endpoints, std::shared_ptr<SecureKeyVault> vault,
                                 RemoteApiEnvironment environment, RemoteApiTimings timings, QObject* parent)
    : QObject(parent),
      endpoints_(std::move(endpoints)),
      vault_(std::move(vault)),
      environment_(withDefaults(std::move(environment))),
      timings_(std::move(timings)),
      transport_(new RemoteApiTransport(timings_.transport, this)),
      signaling_(new relay_client::RelaySignalingSocket({timings_.pingInterval, timings_.reconnectDelay}, this)) {
  // Qt must know the JSON type by name before a signal carrying it can be delivered through a
  // queued connection.
  qRegisterMetaType<nlohmann::json>();
  // These three connections form the socket's cycle: texts are handled, an end asks for a delayed
  // reconnection, and the delay running out opens the socket again.
  connect(signaling_, &relay_client::RelaySignalingSocket::textReceived, this, &RemoteApiClient::handleSignalingText);
  connect(signaling_, &relay_client::RelaySignalingSocket::ended, this, &RemoteApiClient::scheduleSignalingReconnect);
  connect(signaling_, &relay_client::RelaySignalingSocket::reconnectDue, this, &RemoteApiClient::connectSignalingSocket);
}

// A stored address that no longer normalises counts as none, so the caller falls back as if
// nothing had been kept.
std::optional<QString> RemoteApiClient::keptRelay(const PreferenceStore& preferences) {
  const auto kept = preferences.read(session_keys::kRelayUrl);
  if (!kept) return std::nullopt;
  const auto relay = normalizedRelayUrl(*kept);
  if (!relay) return std::nullopt;
  return QString::fromStdString(*relay);
}

void RemoteApiClient::keepRelay(const QString& relayBase) {
  // The token and the lists in memory came from the current relay, so the address cannot change
  // while signed in; the call then does nothing and emits nothing.
  if (isAuthenticated()) return;
  vault_->preferences().write(session_keys::kRelayUrl, relayBase.toStdString());
  endpoints_ = endpoints_.withRelay(relayBase);
  emit changed();
}

RemoteApiClient::~RemoteApiClient() {
  // The socket is a child object and is destroyed only after this body and the members, so it is
  // closed while the client is still whole.
  signaling_->close();
  if (accessToken_) wipe(*accessToken_);
}

// --- transport ---
// Callbacks handed to the transport run only while it lives, and it is our child.

void RemoteApiClient::sendJsonWithFreshRetry(const QString& url, int maxAttempts, const QString& method,
                                             bool authenticated, std::optional<Json> body,
                                             std::chrono::milliseconds perAttemptTimeout, Completion<Json> done) {
  ApiRequest request;
  request.method = method;
  request.url = url;
  request.maxAttempts = maxAttempts;
  // Without a token the request still goes out, just with no bearer, and the relay's refusal
  // reaches the caller as an ordinary failure.
  if (authenticated && accessToken_) request.bearerToken = *accessToken_;
  request.body = std::move(body);
  request.perAttemptTimeout = perAttemptTimeout;
  transport_->send(std::move(request), std::move(done));
}

void RemoteApiClient::get(std::string_view path, Completion<Json> done) {
  // A string view need not end in a null character, so its length is passed along.
  sendJsonWithFreshRetry(endpoints_.relayBaseUrl + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), kDefaultAttempts, "GET", true, std::nullopt,
                         timings_.perAttemptTimeout, std::move(done));
}

void RemoteApiClient::post(std::string_view path, Json body, bool authenticated, int maxAttempts,
                           Completion<Json> done) {
  sendJsonWithFreshRetry(endpoints_.relayBaseUrl + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), maxAttempts, "POST", authenticated, std::move(body),
                         timings_.perAttemptTimeout, std::move(done));
}

void RemoteApiClient::del(std::string_view path, Completion<Json> done) {
  sendJsonWithFreshRetry(endpoints_.relayBaseUrl + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), kDefaultAttempts, "DELETE", true, std::nullopt,
                         timings_.perAttemptTimeout, std::move(done));
}

// --- start-up and session ---

void RemoteApiClient::init(std::function<void(std::optional<Json>)> done) {
  auto identity = ViewerCryptoIdentity::loadOrCreate(vault_);
  if (!identity) {
    // Deferred to the event loop so that done does not run before init has returned. Without an
    // identity the stored session is not loaded either, and the client becomes ready signed out.
    QTimer::singleShot(0, this, [this, done = std::move(done)] { finishInit(std::nullopt, done); });
    return;
  }
  cryptoIdentity_ = identity.value();
  // Must come before the fetch, because its callback asks isAuthenticated to choose between
  // finishing at once and refreshing the devices.
  loadStoredSession();

  sendJsonWithFreshRetry(endpoints_.appsOrigin + QString::fromUtf8(rest::kBootstrapPath.data()), kBootstrapAttempts, "GET", false, std::nullopt,
                         timings_.bootstrapPerAttemptTimeout, [this, done](ApiResult<Json> fetched) {
                           // A failed fetch is not an error here: done receives nothing in place
                           // of the bootstrap and start-up goes on.
                           std::optional<Json> bootstrap;
                           if (fetched) bootstrap = fetched.value();
                           if (!isAuthenticated()) return finishInit(std::move(bootstrap), done);
                           refreshDevices([this, done, bootstrap](ApiResult<Done> refreshed) {
                             const RemoteApiException* failure = refreshed.apiException();
                             // Only a refused token ends the stored session. When the relay is
                             // merely out of reach the user stays signed in, and the socket's own
                             // reconnection carries on from there.
                             if (failure && failure->isUnauthorized) {
                               logout();
                             } else {
                               connectSignalingSocket();
                             }
                             finishInit(bootstrap, done);
                           });
                         });
}

void RemoteApiClient::finishInit(std::optional<Json> bootstrap, std::function<void(std::optional<Json>)> done) {
  // Set before the listeners are told, so that they already see the client as ready.
  ready_ = true;
  notifyListeners();
  if (done) done(std::move(bootstrap));
}

// The token lives in the sealed vault, while the account, name and device id are plain
// preferences.
void RemoteApiClient::loadStoredSession() {
  PreferenceStore& preferences = vault_->preferences();
  accessToken_ = vault_->read(session_keys::kAccessToken);
  accountId_ = preferences.read(session_keys::kAccountId);
  displayName_ = preferences.read(session_keys::kDisplayName);
  viewerDeviceId_ = preferences.read(session_keys::kViewerDeviceId);
}

void RemoteApiClient::logout() {
  // The socket goes first and silently, so that its end does not schedule a reconnection.
  signaling_->close();
  // Makes a refresh still under way for the old connection skip its restart of the ping.
  ++signalingGeneration_;
  signaling_->cancelReconnect();
  // Makes refreshDevices discard a list that was requested before the sign-out; otherwise it would
  // refill the lists cleared below.
  ++sessionGeneration_;
  if (accessToken_) wipe(*accessToken_);
  accessToken_.reset();
  accountId_.reset();
  displayName_.reset();
  viewerDeviceId_.reset();
  hosts_.clear();
  accountDevices_.clear();
  // The kept relay address and the device identity are not touched, so the next sign-in uses the
  // same ones.
  vault_->remove(session_keys::kAccessToken);
  PreferenceStore& preferences = vault_->preferences();
  preferences.remove(session_keys::kAccountId);
  preferences.remove(session_keys::kDisplayName);
  preferences.remove(session_keys::kViewerDeviceId);
  notifyListeners();
}

// --- sign-in ---

void RemoteApiClient::signInWithGoogle(const QString& deviceName, Completion<Done> done) {
  loginViaWebBridge("google", deviceName, std::move(done));
}

void RemoteApiClient::signInWithKakao(const QString& deviceName, Completion<Done> done) {
  loginViaWebBridge("kakao", deviceName, std::move(done));
}

void RemoteApiClient::signInWithApple(const QString& deviceName, Completion<Done> done) {
  loginViaWebBridge("apple", deviceName, std::move(done));
}

void RemoteApiClient::loginViaWebBridge(const QString& provider, const QString& deviceName, Completion<Done> done) {
  // Clears a cancellation left from an earlier attempt, which would otherwise end the new wait as
  // cancelled.
  webBridgeCancelled_ = false;
  // Shared because the callback needs the pair after this method has returned. The relay gets the
  // challenge now and the verifier only with the polls.
  auto pair = std::make_shared<WebSignInChallenge>(WebSignInChallenge::create());
  post(rest::kWebSessionPath, rest::WebSessionRequest{provider.toStdString(), pair->challenge()}.toJson(), false,
       kDefaultAttempts, [this, pair, deviceName, done](ApiResult<Json> session) {
         if (!session) return complete(done, ApiResult<Done>(session.error()));
         const std::string launch = rest::WebSessionAnswer::fromJson(session.value())->launchUrl.value_or("");
         const QUrl launchUrl(QString::fromStdString(launch), QUrl::StrictMode);
         // Just web addresses with a host go on to the desktop's opener. An answer without an
         // address becomes an empty text and is turned away here as well.
         if (!launchUrl.isValid() || launchUrl.host().isEmpty() ||
             (launchUrl.scheme() != "https" && launchUrl.scheme() != "http")) {
           return complete(done, ApiResult<Done>(RemoteApiException::withMessage(texts::kNoSignInUrl)));
         }
         // A browser that cannot be opened (or a launcher that opens none) is no dead end: the
         // address is offered to open by hand, and the poll waits for it either way.
         const bool opened = environment_.openUrl(launchUrl);
         emit webSignInAddress(launchUrl, opened);
         // Copied out first, because forget comes next and the poll still needs the verifier.
         std::string verifier = pair->verifier();
         pair->forget();
         pollAndCompleteWebBridge(std::move(verifier), deviceName, done);
       });
}

// Waits for the browser part to end. WebSignInPoll calls sendPoll for each question and finished
// for the final outcome; sendPoll translates the HTTP result into one of three replies: answered,
// poll again, or abandon.
void RemoteApiClient::pollAndCompleteWebBridge(std::string verifier, const QString& deviceName, Completion<Done> done) {
  relay_client::WebSignInPolicy policy;
  policy.interval = timings_.webSignInPollInterval;
  policy.deadline = timings_.webSignInDeadline;
  policy.completedNeedsSignIn = false;  // a completed answer without a session fails as malformed
  // Network failures, throttling and server faults do not end the wait; other failures do.
  auto sendPoll = [this, done](const std::string& pollVerifier, WebSignInPoll::Reply reply) {
    post(rest::kAuthPollPath, rest::AuthPollRequest{pollVerifier}.toJson(), false, kWebSignInPollAttempts,
         [reply, done](ApiResult<Json> answer) {
           if (answer) return reply.answered(*rest::AuthPollAnswer::fromJson(answer.value()));
           const RemoteApiException* failure = answer.apiException();
           if (failure && retryableWhileWaiting(*failure)) return reply.pollAgain();
           // This failure is reported to done right here and not through finished, so the poll is
           // given up first.
           reply.abandon();
           complete(done, ApiResult<Done>(answer.error()));
         });
  };
  auto finished = [this, deviceName, done](WebSignInPoll::Outcome outcome, const rest::AuthPollAnswer& answer) {
    switch (outcome) {
      case WebSignInPoll::Outcome::completed:
        return completeLogin(answer.signIn, deviceName, done);
      case WebSignInPoll::Outcome::expired:
        return complete(done, ApiResult<Done>(RemoteApiException::withMessage(texts::kWebSignInExpired)));
      case WebSignInPoll::Outcome::timedOut:
        return complete(done, ApiResult<Done>(RemoteApiException::withMessage(texts::kWebSignInTimedOut)));
      case WebSignInPoll::Outcome::cancelled:
        return complete(done, ApiResult<Done>(RemoteApiException::withMessage(texts::kWebSignInCancelled)));
    }
  };
  // The poll looks at the flag through this function, so cancelling needs no more than setting
  // webBridgeCancelled_.
  WebSignInPoll::start(WebSignInChallenge(std::move(verifier)), policy, std::move(sendPoll),
                       [this] { return webBridgeCancelled_; }, std::move(finished), this);
}

void RemoteApiClient::signInWithReviewerDemo(const QString& email, const QString& password, const QString& deviceName,
                                             Completion<Done> done) {
  // Spaces around the address are dropped, but those in a password may be part of it and stay.
  rest::ReviewerLoginRequest request{email.trimmed().toStdString(), password.toStdString()};
  post(rest::kReviewerLoginPath, request.toJson(), false, kDefaultAttempts,
       [this, deviceName, done = std::move(done)](ApiResult<Json> answer) {
         if (!answer) return complete(done, ApiResult<Done>(answer.error()));
         completeLogin(rest::SignInAnswer::fromJson(answer.value()), deviceName, done);
       });
  // The request body has been built from the password by now, so erasing this copy does not
  // disturb the request.
  wipe(request.password);
}

// Second half of both sign-in routes: takes the account's token, registers this viewer under it,
// and hands over to storeSessionAndFinish. The registration request needs accessToken_ and
// accountId_, so they are set before it is sent.
void RemoteApiClient::completeLogin(const std::optional<rest::SignInAnswer>& answer, const QString& deviceName,
                                    Completion<Done> done) {
  if (!answer || answer->accessToken.empty()) {
    return complete(done, ApiResult<Done>(malformedAnswer("Malformed sign-in answer")));
  }
  // The identity is missing when init could not load or create one; registration could not be
  // signed without it.
  if (!cryptoIdentity_) return complete(done, ApiResult<Done>(Error{kErrorDomain, kNoIdentity, "No device identity"}));

  // Held in memory only until the device is registered; nothing is stored yet.
  if (accessToken_) wipe(*accessToken_);
  accessToken_ = answer->accessToken;
  accountId_ = answer->account.accountId;
  displayName_ = answer->account.displayName.value_or(texts::kDefaultDisplayName);

  QString name = deviceName.trimmed();
  // A name of spaces alone is trimmed to nothing and gets the default too.
  if (name.isEmpty()) name = QString::fromUtf8(texts::kDefaultViewerDeviceName);
  // Rounds are counted from 1; registerViewerDevice raises the number itself when it tries again.
  registerViewerDevice(name, 1, [this, done](ApiResult<Json> registered) {
    if (!registered) return complete(done, ApiResult<Done>(registered.error()));
    const auto answer = rest::DeviceRegistrationAnswer::fromJson(registered.value());
    if (!answer || answer->device.deviceId.empty()) {
      return complete(done, ApiResult<Done>(malformedAnswer("Malformed registration answer")));
    }
    viewerDeviceId_ = answer->device.deviceId;
    // The token bound to this viewer is the one kept: removing the device revokes it.
    if (answer->deviceAccessToken) {
      if (accessToken_) wipe(*accessToken_);
      accessToken_ = *answer->deviceAccessToken;
    }
    storeSessionAndFinish(done);
  });
}

void RemoteApiClient::registerViewerDevice(QString deviceName, int attempt, Completion<Json> done) {
  // Taken anew in each round, so a retry after a long wait carries a current time and a matching
  // signature.
  const std::int64_t timestamp = unixSecondsNow();
  const std::string fingerprint = cryptoIdentity_->fingerprintHex();
  // The signature covers account, platform, role, key fingerprint and time. The fields sent below
  // must carry the same values, or the relay could not match the statement to the request.
  const std::string statement =
      registrationStatement(accountId_.value_or(""), kDevicePlatform, rest::kRoleViewer, fingerprint, timestamp);
  QString osVersion = QString::fromStdString(environment_.operatingSystemVersion);
  if (osVersion.size() > kOsVersionLimit) osVersion.truncate(kOsVersionLimit);
  rest::DeviceRegistration registration;
  registration.deviceName = deviceName.toStdString();
  registration.platform = kDevicePlatform;
  registration.role = rest::kRoleViewer;
  registration.ed25519PublicKey = cryptoIdentity_->publicKeyBase64();
  registration.timestamp = timestamp;
  registration.signature = cryptoIdentity_->signUtf8(statement);
  registration.osVersion = osVersion.toStdString();
  post(rest::kDeviceRegisterPath, registration.toJson(), true, kRegistrationTransportAttempts,
       [this, deviceName, attempt, done](ApiResult<Json> registered) {
         if (registered) return done(std::move(registered));
         const RemoteApiException* failure = registered.apiException();
         // Stricter than the sign-in poll: a 429 is not tried again here.
         const bool retryable =
             failure && (failure->isNetworkError || (failure->statusCode && *failure->statusCode >= 500));
         if (!retryable || attempt >= kRegistrationAttempts) return done(std::move(registered));
         // The wait grows with the round: 2 steps after the first, 3 after the second, up to 6
         // after the fifth. The sixth failure goes to the caller.
         QTimer::singleShot(timings_.registrationBackoffStep * (attempt + 1), this,
                            [this, deviceName, attempt, done] { registerViewerDevice(deviceName, attempt + 1, done); });
       });
}

void RemoteApiClient::storeSessionAndFinish(Completion<Done> done) {
  // The token comes first because its write can fail; the preferences are written only once it is
  // stored. The optionals read here were filled by completeLogin and the registration answer.
  auto stored = vault_->write(session_keys::kAccessToken, *accessToken_);
  if (!stored) {
    // Not stored means not signed in: the next start would find no session anyway.
    viewerDeviceId_.reset();
    return complete(done, ApiResult<Done>(stored.error()));
  }
  PreferenceStore& preferences = vault_->preferences();
  preferences.write(session_keys::kAccountId, *accountId_);
  preferences.write(session_keys::kDisplayName, *displayName_);
  preferences.write(session_keys::kViewerDeviceId, *viewerDeviceId_);
  // The outcome of the refresh is ignored on purpose: the session is already stored, so a failed
  // listing does not undo the sign-in.
  refreshDevices([this, done](ApiResult<Done>) {
    connectSignalingSocket();
    notifyListeners();
    complete(done, ApiResult<Done>(Done{}));
  });
}

// --- account ---

void RemoteApiClient::refreshDevices(Completion<Done> done) {
  // Signed out, there is nothing to fetch and that counts as success. The answer is still given
  // from the event loop, so done does not run inside this call.
  if (!isAuthenticated()) {
    QTimer::singleShot(0, this, [done] { complete(done, ApiResult<Done>(Done{})); });
    return;
  }
  get(rest::kDevicesPath, [this, done, generation = sessionGeneration_](ApiResult<Json> answer) {
    if (!answer) return complete(done, ApiResult<Done>(answer.error()));
    // A list fetched for a session that has ended since belongs to nobody.
    if (generation != sessionGeneration_) return complete(done, ApiResult<Done>(Done{}));
    // The host list is strict and read first: if it is malformed, both lists keep their former
    // contents. The account's list is lenient and cannot fail.
    auto hosts = RemoteHostDevice::listFromAnswer(answer.value());
    if (!hosts) return complete(done, ApiResult<Done>(malformedAnswer("Malformed host list")));
    hosts_ = std::move(*hosts);
    accountDevices_ = AccountDevice::listFromAnswer(answer.value());
    notifyListeners();
    complete(done, ApiResult<Done>(Done{}));
  });
}

void RemoteApiClient::deleteDevice(const std::string& deviceId, Completion<Done> done) {
  del(std::string(rest::kDevicePathPrefix) + deviceId, [this, done](ApiResult<Json> deleted) {
    if (!deleted) return complete(done, ApiResult<Done>(deleted.error()));
    // Done receives the outcome of the refresh, so an error here can also mean that the device is
    // gone but the list is still the old one.
    refreshDevices(done);
  });
}

// The relay goes first: if it refuses, the local identity and session remain as they were. Once it
// has agreed, the local steps run to the end whatever fails, and a failure is reported afterwards.
void RemoteApiClient::deleteAccountPermanently(Completion<Done> done) {
  del(rest::kAccountPath, [this, done](ApiResult<Json> deleted) {
    if (!deleted) return complete(done, ApiResult<Done>(deleted.error()));
    std::optional<Error> failure;
    if (cryptoIdentity_) {
      if (auto wiped = cryptoIdentity_->wipeIdentity(); !wiped) failure = wiped.error();
    }
    logout();
    // A new identity is made at once, so that another sign-in works without a restart.
    auto identity = ViewerCryptoIdentity::loadOrCreate(vault_);
    if (identity) {
      cryptoIdentity_ = identity.value();
    } else {
      // Replaces an earlier wiping error: being left without a new identity is the one reported.
      failure = identity.error();
    }
    notifyListeners();
    complete(done, failure ? ApiResult<Done>(*failure) : ApiResult<Done>(Done{}));
  });
}

void RemoteApiClient::createHostPairingCode(Completion<std::string> done) {
  post(rest::kPairingCreatePath, Json::object(), true, kDefaultAttempts, [done](ApiResult<Json> created) {
    if (!created) return complete(done, ApiResult<std::string>(created.error()));
    auto answer = rest::PairingCreateAnswer::fromJson(created.value());
    if (!answer) return complete(done, ApiResult<std::string>(malformedAnswer("Malformed pairing answer")));
    complete(done, ApiResult<std::string>(answer->pairingCode));
  });
}

void RemoteApiClient::createDesktop2faRequest(const std::string& hostDeviceId, Completion<Json> done) {
  // The relay's answer is passed on as raw JSON, unlike the pairing code, which is taken out of
  // its answer.
  post(rest::kTwoFactorCreatePath, rest::TwoFactorCreateRequest{viewerDeviceId_, hostDeviceId}.toJson(), true,
       kDefaultAttempts, std::move(done));
}

void RemoteApiClient::approveConnectionRequest(const QString& shortCode, Completion<Done> done) {
  // One attempt: an approval that reached the relay must not be sent again.
  post(rest::kTwoFactorApprovePath, Json{{"shortCode", shortCode.trimmed().toStdString()}}, true, 1,
       [done](ApiResult<Json> approved) {
         complete(done, approved ? ApiResult<Done>(Done{}) : ApiResult<Done>(approved.error()));
       });
}

void RemoteApiClient::pollDesktop2faStatus(const std::string& requestId,
                                           std::function<void(std::optional<Json>)> done) {
  // The id is escaped because it goes into a query: "a&b" is sent as "a%26b" and does not start a
  // second parameter.
  const std::string path = std::string(rest::kTwoFactorStatusPath) + "?requestId=" +
                           QUrl::toPercentEncoding(QString::fromStdString(requestId)).toStdString();
  get(path, [done = std::move(done)](ApiResult<Json> answer) {
    if (!done) return;
    // A failed request and a request not yet approved look the same to the caller, which receives
    // nothing in both cases.
    if (!answer || !rest::TwoFactorStatusAnswer::fromJson(answer.value())->approved()) return done(std::nullopt);
    done(answer.value());
  });
}

// --- signaling ---

void RemoteApiClient::connectSignalingSocket() {
  if (!isAuthenticated()) return;
  // A reconnection still waiting would otherwise come due later and open the socket a second time.
  signaling_->cancelReconnect();
  // Callbacks begun under the previous connection hold the old number and recognise that they are
  // late.
  ++signalingGeneration_;
  signaling_->open(QUrl(endpoints_.signalingUrl));
}

void RemoteApiClient::sendSignaling(const Json& message) { signaling_->send(message); }

void RemoteApiClient::scheduleSignalingReconnect() {
  // The delay never grows; a reconnection after signing out does nothing.
  if (isAuthenticated()) signaling_->scheduleReconnect();
}

void RemoteApiClient::handleSignalingText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const protocol::WireFrame frame{std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), false};
  const auto message = sig::parseViewerInbound(frame);
  if (!message) return;
  std::visit(protocol::Overloaded{
                 [this](const sig::HelloChallenge& hello) { answerHelloChallenge(hello.nonce); },
                 [this](const sig::AuthOk&) { refreshAfterPresence(); },
                 [this, &message](const sig::PresenceUpdate&) {
                   refreshAfterPresence();
                   // A session screen ends at once when its host leaves the relay.
                   emit signalingEvent(*message);
                 },
                 [this](const sig::AccountDeleted&) { logout(); },
                 [this](const sig::DeviceAdded& added) {
                   refreshDevices();
                   emit deviceAdded(QString::fromStdString(added.deviceName), QString::fromStdString(added.role));
                 },
                 [this, &message](const sig::TwoFactorPrompt& prompt) {
                   pending2faPrompt_ = prompt.message;
                   notifyListeners();
                   emit signalingEvent(*message);
                 },
                 [this, &message](const auto&) { emit signalingEvent(*message); },
             },
             *message);
}

void RemoteApiClient::answerHelloChallenge(const std::string& nonce) {
  // The proof needs token, device id and signing identity together; if one is missing, the
  // challenge stays unanswered.
  if (!accessToken_ || !viewerDeviceId_ || !cryptoIdentity_) return;
  relay_client::SignalingCredentials credentials{
      *accessToken_, *viewerDeviceId_,
      [identity = cryptoIdentity_](std::string_view statement) -> std::optional<std::string> {
        return identity->signUtf8(statement);
      }};
  signaling_->answerHelloChallenge(nonce, credentials);
  // Erases the copy made for this answer, after the call has had the use of it; the session's own
  // token is unaffected.
  wipe(credentials.accessToken);
}

void RemoteApiClient::refreshAfterPresence() {
  // The number is taken when the refresh starts and compared when it ends, since the socket may
  // have been replaced in between.
  refreshDevices([this, generation = signalingGeneration_](ApiResult<Done> refreshed) {
    // A refresh that stores new lists notifies by itself; after a failure the listeners are told
    // from here.
    if (!refreshed) notifyListeners();
    // Only the connection that was accepted pings; a newer one waits for its own "auth_ok".
    if (generation == signalingGeneration_ && signaling_->hasConnection()) signaling_->restartPing();
  });
}

}  // namespace quorvex::viewer
