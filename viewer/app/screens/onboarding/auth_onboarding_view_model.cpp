#include "viewer/app/screens/onboarding/auth_onboarding_view_model.hpp"

#include "common/protocol/relay_endpoints.hpp"
#include "common/relay_client/relay_health_check.hpp"

namespace quorvex::viewer {

QString userFacingText(QString text) {
  static const QString kPrefix = QStringLiteral("Exception: ");
  if (text.startsWith(kPrefix)) text.remove(0, kPrefix.size());
  return text;
}

AuthOnboardingViewModel::AuthOnboardingViewModel(RemoteApiClient& client, QObject* parent)
    : QObject(parent), client_(&client) {
  connect(&client, &RemoteApiClient::webSignInAddress, this, [this](const QUrl& url, bool browserOpened) {
    if (!signInBusy_) return;  // a cancelled sign-in's late answer
    signInAddress_ = url;
    browserOpened_ = browserOpened;
    emit changed();
  });
}

QString AuthOnboardingViewModel::signInAddressHint() const {
  // The page completes the sign-in from any browser, on this computer or another.
  return browserOpened_ ? QStringLiteral("브라우저가 열리지 않았다면 아래 주소를 복사해 브라우저에서 열어 주세요.")
                        : QStringLiteral("브라우저를 열 수 없습니다. 아래 주소를 복사해 브라우저(다른 기기도 가능)에서 "
                                         "열어 로그인해 주세요.");
}

QString AuthOnboardingViewModel::relayAddress() const {
  return client_ ? client_->endpoints().relayBaseUrl : QString();
}

void AuthOnboardingViewModel::chooseRelay(const QString& typed) {
  if (relayCheckBusy_ || signInBusy_) return;
  const auto relay = normalizedRelayUrl(typed.toStdString());
  if (!relay) {
    emit relayProblem(QStringLiteral("릴레이 주소는 http:// 또는 https://로 시작하고 경로 없이 입력해 주세요 "
                                     "(예: https://relay.example.com, http://192.168.0.10:8787)."));
    return;
  }
  const QString base = QString::fromStdString(*relay);
  relayCheckBusy_ = true;
  emit changed();
  relay_client::checkRelayHealth(relayCheck_, base, kRelayCheckTimeout, [this, base](bool isRelay) {
    relayCheckBusy_ = false;
    if (!isRelay) {
      emit changed();
      emit relayProblem(base + QStringLiteral(" 에서 Quorvex 릴레이가 응답하지 않습니다. 주소와 포트, 릴레이가 실행 "
                                              "중인지, 이 컴퓨터에서 그 주소로 접속할 수 있는지 확인해 주세요."));
      return;
    }
    if (client_) client_->keepRelay(base);
    relayFailure_.clear();
    emit changed();
    emit relayKept(base);
  });
}

QString AuthOnboardingViewModel::progressText() const {
  return signInProvider_ + QStringLiteral(" 로그인 및 기기 연결 중...");
}

QString AuthOnboardingViewModel::providerLabel(SocialProvider provider) {
  switch (provider) {
    case SocialProvider::apple:
      return QStringLiteral("Apple");
    case SocialProvider::kakao:
      return QStringLiteral("Kakao");
    case SocialProvider::google:
      return QStringLiteral("Google");
  }
  return {};
}

void AuthOnboardingViewModel::signInWith(SocialProvider provider) {
  const QString name = deviceName_;
  QPointer<RemoteApiClient> client = client_;
  runSocialLogin(providerLabel(provider), [client, provider, name](RemoteApiClient::Completion<Done> done) {
    if (!client) return;
    switch (provider) {
      case SocialProvider::apple:
        return client->signInWithApple(name, std::move(done));
      case SocialProvider::kakao:
        return client->signInWithKakao(name, std::move(done));
      case SocialProvider::google:
        return client->signInWithGoogle(name, std::move(done));
    }
  });
}

void AuthOnboardingViewModel::signInWithDemoAccount(const QString& email, const QString& password) {
  const QString trimmedEmail = email.trimmed();
  if (trimmedEmail.isEmpty() || password.isEmpty()) return;
  const QString name = deviceName_;
  QPointer<RemoteApiClient> client = client_;
  runSocialLogin(QString::fromUtf8(kDemoProviderLabel),
                 [client, trimmedEmail, password, name](RemoteApiClient::Completion<Done> done) {
                   if (client) client->signInWithReviewerDemo(trimmedEmail, password, name, std::move(done));
                 });
}

void AuthOnboardingViewModel::cancelSignIn() {
  if (client_) client_->cancelPendingWebBridge();
  signInBusy_ = false;
  signInProvider_.clear();
  signInAddress_.clear();
  emit changed();
}

void AuthOnboardingViewModel::runSocialLogin(const QString& label, const SignInOperation& operation) {
  if (signInBusy_) return;
  signInBusy_ = true;
  signInProvider_ = label;
  signInAddress_.clear();
  relayFailure_.clear();
  const std::uint64_t generation = ++signInGeneration_;
  emit changed();
  QPointer<AuthOnboardingViewModel> self(this);
  operation([self, generation](ApiResult<Done> outcome) {
    if (!self) return;  // the screen is gone: the dashboard took its place
    const bool current = generation == self->signInGeneration_ && self->signInBusy_;
    if (!outcome) {
      const RemoteApiException* failure = outcome.apiException();
      if (failure && failure->isNetworkError) {
        // "The network" says nothing on a computer whose network works: name the relay.
        const QString text = self->relayAddress() +
                             QStringLiteral(" 의 릴레이에 연결할 수 없습니다. 주소와 포트, 릴레이가 실행 중인지 확인하거나 "
                                            "[릴레이 변경]에서 다른 주소를 입력해 주세요.");
        if (current) self->relayFailure_ = text;
        emit self->notice(text);
      } else {
        emit self->notice(userFacingText(errorText(outcome.error())));
      }
    }
    if (!current) return;
    self->signInBusy_ = false;
    self->signInProvider_.clear();
    self->signInAddress_.clear();
    emit self->changed();
  });
}

}  // namespace quorvex::viewer
