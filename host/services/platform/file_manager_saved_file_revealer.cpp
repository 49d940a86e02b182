#include "file_manager_saved_file_revealer.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quorvex::host {

FileManagerSavedFileRevealer::FileManagerSavedFileRevealer(QDBusConnection bus) : bus_(std::move(bus)) {}

void FileManagerSavedFileRevealer::reveal(const std::filesystem::path& savedFile) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("ShowItems"));
  // A file manager that is not running stays so: the bus answers "unknown service" instead.
  call.setAutoStartService(false);
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(savedFile.string())).toString(QUrl::FullyEncoded)}
       << QString();
  bus_.asyncCall(call);
}

}  // namespace quorvex::host
