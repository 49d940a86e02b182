#include "viewer/app/screens/auth_onboarding_view_model.hpp"

namespace quorvex::viewer {

// Only one prefix at the very start goes: "Exception: Exception: x" becomes "Exception: x", and
// the same words further inside stay.
QString userFacingText(QString text) {
  static const QString kPrefix = QStringLiteral("Exception: ");
  if (text.startsWith(kPrefix)) text.remove(0, kPrefix.size());
  return text;
}

AuthOnboardingViewModel::AuthOnboardingViewModel(RemoteApiClient& client, QObject* parent)
    : QObject(parent), client_(&client) {}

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
  // The name is copied when the button is pressed; a later setDeviceName does not reach a sign-in
  // already under way.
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
  // The e-mail is judged after trimming, the password as typed: an e-mail of two spaces is
  // refused, a password of two spaces goes through.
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
  emit changed();
}

void AuthOnboardingViewModel::runSocialLogin(const QString& label, const SignInOperation& operation) {
  if (signInBusy_) return;
  signInBusy_ = true;
  signInProvider_ = label;
  const std::uint64_t generation = ++signInGeneration_;
  emit changed();
  QPointer<AuthOnboardingViewModel> self(this);
  operation([self, generation](ApiResult<Done> outcome) {
    if (!self) return;  // the screen is gone: the dashboard took its place
    if (!outcome) emit self->notice(userFacingText(errorText(outcome.error())));
    if (generation != self->signInGeneration_ || !self->signInBusy_) return;
    self->signInBusy_ = false;
    self->signInProvider_.clear();
    emit self->changed();
  });
}

}  // namespace quorvex::viewer
