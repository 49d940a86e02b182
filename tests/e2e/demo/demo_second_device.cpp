// The account's second signed-in device in the demo, as a person's phone or other computer
// would be: its own sign-in with e-mail and password and its own device registration, then it
// confirms connection requests by the six-digit code that the requesting viewer shows.
//
//   demo_second_device EMAIL DEVICE_NAME        (password: first line of standard input)
//   then one line per request on standard input: "approve CODE"
// Prints "signed-in ACCOUNT DEVICE", then "approved CODE" or "refused CODE TEXT" per request.
// The relay address comes from QUORVEX_RELAY_URL, the device's files from HOME.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "common/protocol/platform/linux_hardware_identity.hpp"
#include "viewer/app/services/remote_api_client.hpp"
#include "viewer/app/services/secure_key_vault.hpp"
#include "viewer/app/services/service_endpoints.hpp"
#include "viewer/app/services/settings_preference_store.hpp"

namespace quorvex::demo {
namespace {

using viewer::RemoteApiClient;

void say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

class SecondDevice : public QObject {
 public:
  SecondDevice(QString email, QString password, QString deviceName)
      : email_(std::move(email)), password_(std::move(password)), deviceName_(std::move(deviceName)) {
    const auto locations = viewer::ViewerLocations::fromProcessEnvironment();
    auto vault = viewer::SecureKeyVault::open(
        locations, std::make_shared<LinuxHardwareIdentity>(),
        std::make_shared<viewer::SettingsPreferenceStore>(
            viewer::SettingsPreferenceStore::defaultFile(locations.configDirectory)));
    client_ = std::make_unique<RemoteApiClient>(viewer::ServiceEndpoints::fromProcessEnvironment(), vault);
  }

  void start() {
    client_->init([this](auto) {
      client_->signInWithReviewerDemo(email_, password_, deviceName_, [this](auto result) {
        if (!result) {
          say(QStringLiteral("failed sign-in: ") + viewer::errorText(result.error()));
          QCoreApplication::exit(1);
          return;
        }
        say(QStringLiteral("signed-in %1 %2")
                .arg(QString::fromStdString(client_->accountId().value_or("")),
                     QString::fromStdString(client_->viewerDeviceId().value_or(""))));
        listenToStandardInput();
      });
    });
  }

 private:
  void listenToStandardInput() {
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, [this] {
      // Lines that arrived together wait in the stream's buffer, not on the descriptor.
      do {
        std::string line;
        if (!std::getline(std::cin, line)) {
          QCoreApplication::quit();  // the demo closed our input: done
          return;
        }
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0] == QStringLiteral("approve")) approve(words[1]);
      } while (std::cin.rdbuf()->in_avail() > 0);
    });
  }

  void approve(const QString& shortCode) {
    QNetworkRequest request(QUrl(client_->endpoints().relayBaseUrl + QStringLiteral("/v1/remote/2fa/approve")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(client_->accessToken().value_or("")));
    QNetworkReply* reply =
        network_.post(request, QJsonDocument(QJsonObject{{QStringLiteral("shortCode"), shortCode}}).toJson());
    connect(reply, &QNetworkReply::finished, this, [reply, shortCode] {
      reply->deleteLater();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
      if (status == 200) {
        say(QStringLiteral("approved ") + shortCode);
      } else {
        say(QStringLiteral("refused %1 %2 %3").arg(shortCode).arg(status).arg(body.value(QStringLiteral("error")).toString()));
      }
    });
  }

  QString email_, password_, deviceName_;
  std::unique_ptr<RemoteApiClient> client_;
  std::unique_ptr<QSocketNotifier> input_;
  QNetworkAccessManager network_;
};

}  // namespace
}  // namespace quorvex::demo

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_second_device EMAIL DEVICE_NAME  (password on standard input)\n");
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  quorvex::demo::SecondDevice device(QString::fromUtf8(argv[1]), QString::fromStdString(password),
                                     QString::fromUtf8(argv[2]));
  device.start();
  return QCoreApplication::exec();
}
