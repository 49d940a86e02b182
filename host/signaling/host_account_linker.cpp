#include "host_account_linker.hpp"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <cctype>
#include <chrono>

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/os_version.hpp"
#include "common/protocol/secure_random.hpp"
#include "common/protocol/device_platform.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unix_time.hpp"
#include "host/signaling/host_status_texts.hpp"

namespace quorvex::host {
namespace {

constexpr const char* kErrorDomain = "Quorvex";
constexpr const char* kAppVersion = "1.1.0";
constexpr const char* kDefaultDisplayName = "Halvern User";
constexpr std::size_t kWebSignInVerifierBytes = 32;

Error linkError(int code, const nlohmann::json& answer, const char* fallback) {
  const auto error = answer.find("error");
  return Error{kErrorDomain, code, error != answer.end() && error->is_string() ? error->get<std::string>() : fallback};
}

// The answer carries a usable account: "accessToken" text and "account" with "accountId" text.
bool hasAccount(const nlohmann::json& answer) {
  const auto token = answer.find("accessToken");
  const auto account = answer.find("account");
  if (token == answer.end() || !token->is_string() || account == answer.end() || !account->is_object()) return false;
  const auto accountId = account->find("accountId");
  return accountId != account->end() && accountId->is_string();
}


}  // namespace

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
    : QObject(parent), store_(store), timings_(timings), http_(timings.restTimeout) {
  openBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

std::string HostAccountLinker::endpoint(const char* path) const {
  const HostPersistedState state = store_.state();
  std::string base =
      effectiveRelayEndpoints({state.serverHttpBase, state.serverWsUrl}, processEnvironment).serverHttpBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

void HostAccountLinker::storeAccount(const nlohmann::json& answer, const std::string& fallbackDisplayName,
                                     const std::string& deviceName) {
  const auto& account = answer["account"];
  const auto displayName = account.find("displayName");
  const std::string name = displayName != account.end() && displayName->is_string() ? displayName->get<std::string>()
                                                                                    : fallbackDisplayName;
  store_.update([&](HostPersistedState& state) {
    state.accessToken = answer["accessToken"].get<std::string>();
    state.accountId = account["accountId"].get<std::string>();
    state.displayName = name;
    state.deviceName = deviceName;
  });
}

void HostAccountLinker::finishLink(Completion done) {
  QPointer<HostAccountLinker> self(this);
  registerHostDevice([self, done](std::optional<Error> error) {
    if (!error && self && self->onAccountChanged) self->onAccountChanged();
    done(std::move(error));
  });
}

void HostAccountLinker::claimPairingCode(const std::string& code, const std::string& deviceName, Completion done) {
  QPointer<HostAccountLinker> self(this);
  http_.postJson(endpoint("/v1/remote/pairing/claim"), {{"pairingCode", code}}, std::nullopt,
                 [self, deviceName, done](Result<nlohmann::json> answer) {
                   if (!self) return;
                   if (!answer) return done(answer.error());
                   if (!hasAccount(answer.value())) {
                     return done(linkError(404, answer.value(), "등록 코드 확인에 실패했습니다."));
                   }
                   self->storeAccount(answer.value(), kDefaultDisplayName, deviceName);
                   self->finishLink(done);
                 });
}

void HostAccountLinker::signInViaWebBridge(const std::string& provider, const std::string& deviceName, Completion done) {
  // A PKCE-style pair: the relay learns the challenge now and releases the token only to
  // whoever later shows the verifier.
  std::string verifier = encodeBase64Url(secureRandomBytes(kWebSignInVerifierBytes));
  const std::string challenge = encodeBase64Url(sha256(verifier));

  QPointer<HostAccountLinker> self(this);
  http_.postJson(
      endpoint("/v1/remote/auth/web-session"), {{"provider", provider}, {"pollChallenge", challenge}}, std::nullopt,
      [self, provider, deviceName, verifier, done](Result<nlohmann::json> answer) {
        if (!self) return;
        if (!answer) return done(answer.error());
        const auto launch = answer.value().find("launchUrl");
        const QUrl url = launch != answer.value().end() && launch->is_string()
                             ? QUrl(QString::fromStdString(launch->get<std::string>()), QUrl::StrictMode)
                             : QUrl();
        // The scheme is compared as written: only "https" and "http" open in a browser.
        const QString written = launch != answer.value().end() && launch->is_string()
                                    ? QString::fromStdString(launch->get<std::string>()).section(':', 0, 0)
                                    : QString();
        if (!url.isValid() || (written != "https" && written != "http") || url.host().isEmpty()) {
          return done(linkError(400, answer.value(), "OAuth 보안 세션 발급에 실패했습니다."));
        }
        self->openBrowser(url);
        if (self->onStatus) self->onStatus(webSignInWaitingText(provider));
        self->pollWebSignIn(provider, deviceName, verifier, self->timings_.webSignInMaxPolls, done);
      });
}

void HostAccountLinker::pollWebSignIn(std::string provider, std::string deviceName, std::string verifier,
                                      int pollsLeft, Completion done) {
  const Error timedOut{kErrorDomain, 408, "브라우저 소셜 로그인이 시간 초과되었거나 아직 완료되지 않았습니다."};
  if (pollsLeft <= 0) return done(timedOut);
  QPointer<HostAccountLinker> self(this);
  QTimer::singleShot(timings_.webSignInPollInterval, this, [=, this] {
    http_.postJson(endpoint("/v1/remote/auth/poll"), {{"pollVerifier", verifier}}, std::nullopt,
                   [=](Result<nlohmann::json> answer) {
                     if (!self) return;
                     if (!answer) return done(answer.error());
                     const auto status = answer.value().find("status");
                     const std::string state =
                         status != answer.value().end() && status->is_string() ? status->get<std::string>() : "EXPIRED";
                     if (state == "COMPLETED" && hasAccount(answer.value())) {
                       self->storeAccount(answer.value(), capitalizedWords(provider) + " User", deviceName);
                       return self->finishLink(done);
                     }
                     if (state == "EXPIRED") return done(timedOut);
                     self->pollWebSignIn(provider, deviceName, verifier, pollsLeft - 1, done);
                   });
  });
}

void HostAccountLinker::registerHostDevice(Completion done) {
  const HostPersistedState state = store_.state();
  if (!state.accessToken || !state.accountId) {
    QTimer::singleShot(0, this, [done] { done(Error{kErrorDomain, 401, "먼저 계정 연동이 필요합니다."}); });
    return;
  }
  const auto publicKey = store_.publicKeyBase64();
  const auto fingerprint = store_.publicKeyFingerprintHex();
  const std::int64_t timestamp = unixSecondsNow();
  const auto signature = fingerprint ? store_.signUtf8(registrationStatement(*state.accountId, kDevicePlatform, "host",
                                                                            fingerprint.value(), timestamp))
                                     : Result<std::string>(fingerprint.error());
  if (!publicKey || !signature) {
    const Error error = !publicKey ? publicKey.error() : signature.error();
    QTimer::singleShot(0, this, [done, error] { done(error); });
    return;
  }

  const nlohmann::json body = {{"deviceName", state.deviceName},
                               {"platform", kDevicePlatform},
                               {"role", "host"},
                               {"ed25519PublicKey", publicKey.value()},
                               {"timestamp", timestamp},
                               {"signature", signature.value()},
                               {"osVersion", operatingSystemVersionText()},
                               {"appVersion", kAppVersion}};
  QPointer<HostAccountLinker> self(this);
  http_.postJson(endpoint("/v1/remote/devices/register"), body, state.accessToken,
                 [self, done](Result<nlohmann::json> answer) {
                   if (!self) return;
                   if (!answer) return done(answer.error());
                   const auto device = answer.value().find("device");
                   const nlohmann::json* deviceId = nullptr;
                   if (device != answer.value().end() && device->is_object()) {
                     const auto id = device->find("deviceId");
                     if (id != device->end() && id->is_string()) deviceId = &*id;
                   }
                   if (deviceId == nullptr) return done(linkError(400, answer.value(), "기기 등록 실패"));
                   const std::string id = deviceId->get<std::string>();
                   self->store_.update([&](HostPersistedState& state) { state.deviceId = id; });
                   done(std::nullopt);
                 });
}

}  // namespace quorvex::host
