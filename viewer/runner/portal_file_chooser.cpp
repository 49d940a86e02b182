#include "viewer/runner/portal_file_chooser.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

namespace quorvex::viewer {

namespace {

constexpr uint kResponseSuccess = 0;

// "x11:<window id in hex>" lets the portal put its dialog over our window; elsewhere the
// portal places it on its own.
QString parentWindowHandle(QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  return QStringLiteral("x11:") + QString::number(window.window()->winId(), 16);
}

}  // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus) : bus_(std::move(bus)) {}

PortalFileChooser::~PortalFileChooser() {
  if (!isOpen()) return;
  done_ = nullptr;
  QDBusMessage close = QDBusMessage::createMethodCall(QString::fromLatin1(kService), requestPath_,
                                                      QString::fromLatin1(kRequestInterface), QStringLiteral("Close"));
  bus_.asyncCall(close);
  stopListening();
}

void PortalFileChooser::open(QWidget& window, const QString& title, const QString& accept, Done done) {
  if (isOpen() || !bus_.isConnected()) {
    done(std::nullopt);
    return;
  }
  done_ = std::move(done);
  // The portal names its request after our bus name and this token; listening before the
  // call means an answer that comes at once is not missed.
  const QString token = QStringLiteral("quorvex%1").arg(++requests_);
  QString sender = bus_.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("OpenFile"));
  call << parentWindowHandle(window) << title
       << QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("accept_label"), accept},
                      {QStringLiteral("multiple"), true},
                      {QStringLiteral("directory"), false},
                      {QStringLiteral("modal"), true}};
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *finished;
    if (!isOpen()) return;
    if (reply.isError()) {
      // No portal runs, or it has no file chooser.
      stopListening();
      answer(std::nullopt);
      return;
    }
    // An older portal may choose another request path than the one the token asks for.
    if (reply.value().path() != requestPath_) listen(reply.value().path());
  });
}

void PortalFileChooser::listen(const QString& requestPath) {
  stopListening();
  requestPath_ = requestPath;
  bus_.connect(QString::fromLatin1(kService), requestPath_, QString::fromLatin1(kRequestInterface),
               QStringLiteral("Response"), this, SLOT(handleResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening() {
  if (requestPath_.isEmpty()) return;
  bus_.disconnect(QString::fromLatin1(kService), requestPath_, QString::fromLatin1(kRequestInterface),
                  QStringLiteral("Response"), this, SLOT(handleResponse(uint, QVariantMap)));
  requestPath_.clear();
}

void PortalFileChooser::handleResponse(uint response, const QVariantMap& results) {
  if (!isOpen()) return;
  stopListening();
  QStringList paths;
  if (response == kResponseSuccess) {
    for (const QString& uri : qdbus_cast<QStringList>(results.value(QStringLiteral("uris")))) {
      const QUrl url(uri);
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
    }
  }
  answer(paths);
}

void PortalFileChooser::answer(std::optional<QStringList> paths) {
  auto done = std::exchange(done_, nullptr);
  if (done) done(std::move(paths));
}

}  // namespace quorvex::viewer
