#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

#include "common/relay_client/relay_rest_transport.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

// The sign-in providers of the start screen, each through the relay's browser sign-in.
enum class SocialProvider { apple, kakao, google };

// The start screen's state and actions: the name this computer registers under, and one
// sign-in at a time (browser or demo account). Failures become notices.
class AuthOnboardingViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kDefaultDeviceName = "내 컴퓨터";
  static constexpr const char* kDemoProviderLabel = "데모 계정";

  explicit AuthOnboardingViewModel(RemoteApiClient& client, QObject* parent = nullptr);

  const QString& deviceName() const { return deviceName_; }
  void setDeviceName(const QString& name) { deviceName_ = name; }
  bool signInBusy() const { return signInBusy_; }
  // "Google", "Kakao", "Apple" or "데모 계정" while a sign-in runs; empty otherwise.
  const QString& signInProvider() const { return signInProvider_; }
  // The progress row's text.
  QString progressText() const;
  // The running browser sign-in's page, to open by hand when no browser came up; empty
  // before the relay named it and when no browser sign-in runs.
  const QUrl& signInAddress() const { return signInAddress_; }
  QString signInAddressHint() const;
  // Set when the last sign-in could not reach the relay: which address failed and what to
  // check. Cleared by the next sign-in and by keeping another relay.
  const QString& relayFailure() const { return relayFailure_; }

  static QString providerLabel(SocialProvider provider);

  void signInWith(SocialProvider provider);
  // Ends the running browser sign-in; the buttons come back at once.
  void cancelSignIn();
  // The demo dialog's answer: nothing happens unless both are given.
  void signInWithDemoAccount(const QString& email, const QString& password);

  using SignInOperation = std::function<void(RemoteApiClient::Completion<Done>)>;
  void runSocialLogin(const QString& label, const SignInOperation& operation);

  // --- the relay this viewer signs in to ---
  static constexpr std::chrono::milliseconds kRelayCheckTimeout{5'000};
  QString relayAddress() const;
  bool relayCheckBusy() const { return relayCheckBusy_; }
  // Checks the typed address against the relay's health answer and keeps it when the relay
  // answers; otherwise says which address failed and what to check (relayProblem).
  void chooseRelay(const QString& typed);

 signals:
  void changed();
  // A failure for the user, already without a leading "Exception: ".
  void notice(const QString& text);
  void relayKept(const QString& relayBase);
  void relayProblem(const QString& text);

 private:
  QPointer<RemoteApiClient> client_;
  QString deviceName_ = QString::fromUtf8(kDefaultDeviceName);
  bool signInBusy_ = false;
  QString signInProvider_;
  QUrl signInAddress_;
  bool browserOpened_ = false;
  QString relayFailure_;
  // A cancelled sign-in that ends later must not end the one started after it.
  std::uint64_t signInGeneration_ = 0;
  relay_client::RelayRestTransport relayCheck_;
  bool relayCheckBusy_ = false;
};

// An error's text as the user reads it: a leading "Exception: " left out.
QString userFacingText(QString text);

}  // namespace quorvex::viewer
