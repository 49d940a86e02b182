#pragma once

#include <QDBusMessage>
#include <QObject>

#include <memory>

namespace quorvex::host {

class MutterRemoteDesktopSession;

// Receives Mutter's D-Bus signals on the session's signal thread and hands them to the session,
// holding it weakly: a signal that arrives after the session is gone does nothing.
class MutterSignalReceiver final : public QObject {
  Q_OBJECT

 public:
  explicit MutterSignalReceiver(std::weak_ptr<MutterRemoteDesktopSession> session)
      : session_(std::move(session)) {}

 public slots:
  void onStreamAdded(const QDBusMessage& message);
  void onClosed(const QDBusMessage& message);
  void onSelectionOwnerChanged(const QDBusMessage& message);
  void onSelectionTransfer(const QDBusMessage& message);

 private:
  std::weak_ptr<MutterRemoteDesktopSession> session_;
};

}  // namespace quorvex::host
