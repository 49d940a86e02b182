/*
 * Hands D-Bus signals on to the remote desktop session. Each slot first turns the weak pointer
 * into a shared one, so the session stays alive for the whole call. Slots that read arguments
 * check the exact count before indexing, and a message of another shape is dropped.
 */
#include "mutter_signal_receiver.hpp"

#include <QDBusArgument>
#include <QVariantMap>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"

namespace quorvex::host {

void MutterSignalReceiver::onStreamAdded(const QDBusMessage& message) {
  const auto session = session_.lock();
  if (!session || message.arguments().size() != 1) return;
  session->handleStreamAdded(message.path(), message.arguments().at(0).toUInt());
}

void MutterSignalReceiver::onClosed(const QDBusMessage& message) {
  if (const auto session = session_.lock()) session->handleSessionClosed(message.path());
}

void MutterSignalReceiver::onSelectionOwnerChanged(const QDBusMessage& message) {
  const auto session = session_.lock();
  if (!session || message.arguments().size() != 1) return;
  const QVariant& argument = message.arguments().at(0);
  QVariantMap options;
  // A dictionary inside a variant usually arrives from QtDBus still marshalled and has to be
  // streamed out. Otherwise toMap() is used, which yields an empty map for a value that is no map.
  if (argument.canConvert<QDBusArgument>()) {
    argument.value<QDBusArgument>() >> options;
  } else {
    options = argument.toMap();
  }
  session->handleOwnerChanged(options);
}

void MutterSignalReceiver::onSelectionTransfer(const QDBusMessage& message) {
  const auto session = session_.lock();
  if (!session || message.arguments().size() != 2) return;
  session->handleTransfer(message.arguments().at(0).toString(), message.arguments().at(1).toUInt());
}

}  // namespace quorvex::host
