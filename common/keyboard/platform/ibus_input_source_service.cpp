/*
 * Reads, sets and watches the global engine of an IBus daemon over a private D-Bus connection.
 * connect() opens that connection under a name of its own, probes the daemon and only then builds
 * the service, which keeps just the connection name and looks the connection up again for each
 * call. Calls block until the daemon replies or the timeout runs out, and errors turn into an
 * empty id or a selection that did not happen. Change signals take a separate path: they reach the
 * watcher object, which runs the stored callback.
 */
#include "ibus_input_source_service.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <atomic>

#include "common/keyboard/input_source_service.hpp"

namespace quorvex::keyboard {
namespace {

const QString kService = QStringLiteral("org.freedesktop.IBus");
const QString kPath = QStringLiteral("/org/freedesktop/IBus");
const QString kInterface = QStringLiteral("org.freedesktop.IBus");

QDBusMessage ibusCall(const QString& interface, const QString& method, const QList<QVariant>& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
  message.setArguments(arguments);
  return message;
}

// Unwraps nested variants (a "v" property arrives as a variant in a variant).
QVariant unwrapped(QVariant value) {
  // The depth limit keeps a strangely nested value from holding the loop; what remains then fails
  // the type checks of the callers.
  for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

// The engine name in a serialized IBusEngineDesc: ("IBusEngineDesc", a{sv}, name, ...).
QString engineNameOf(const QVariant& description) {
  const QVariant value = unwrapped(description);
  // QtDBus hands over a structure still marshalled, as a QDBusArgument; any other type has no
  // engine name to give.
  if (value.userType() != qMetaTypeId<QDBusArgument>()) return {};
  // Must stay const: on a non-const QDBusArgument, beginStructure() picks the overload that writes
  // instead of the one that reads.
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentType() != QDBusArgument::StructureType) return {};
  argument.beginStructure();
  QString typeName;
  QString name;
  if (argument.currentType() == QDBusArgument::BasicType) argument >> typeName;
  // Fields can only be read in order, so the name is reachable only after the type name and the
  // map. With another type name the result stays empty.
  if (typeName == QLatin1String("IBusEngineDesc") && argument.currentType() == QDBusArgument::MapType) {
    // The attachments are skipped whole; leaving a container steps past what was not read.
    argument.beginMap();
    argument.endMap();
    if (argument.currentType() == QDBusArgument::BasicType) argument >> name;
  }
  argument.endStructure();
  return name;
}

// Numbers the connections, since QtDBus returns the existing connection when a name is used twice,
// and two services would then share one.
std::atomic<int> connectionSerial{0};

}  // namespace

// Receives the daemon's GlobalEngineChanged signal (QtDBus delivers signals to slots only).
class IBusEngineWatcher : public QObject {
  Q_OBJECT
 public:
  std::function<void()> onChanged;

 public Q_SLOTS:
  // The engine name in the signal is ignored; a listener that wants the id calls
  // currentSourceId().
  void globalEngineChanged(const QString&) {
    if (onChanged) onChanged();
  }
};

std::unique_ptr<IBusInputSourceService> IBusInputSourceService::connect(const std::string& address,
                                                                        std::chrono::milliseconds timeout) {
  if (address.empty()) return nullptr;
  const QString name = QStringLiteral("quorvex-ibus-%1").arg(connectionSerial.fetch_add(1));
  QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), name);
  if (!connection.isConnected()) {
    // QtDBus keeps a connection registered under its name until it is removed, so the failure
    // paths remove it too.
    QDBusConnection::disconnectFromBus(name);
    return nullptr;
  }
  // Any answer from the IBus interface, even "no global engine", shows a live daemon.
  const QDBusMessage reply = connection.call(
      ibusCall(kInterface, QStringLiteral("GetUseGlobalEngine"), {}), QDBus::Block, static_cast<int>(timeout.count()));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    QDBusConnection::disconnectFromBus(name);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<IBusInputSourceService>(new IBusInputSourceService(name));
}

IBusInputSourceService::IBusInputSourceService(QString connectionName)
    : connectionName_(std::move(connectionName)), watcher_(std::make_unique<IBusEngineWatcher>()) {
  // The empty service name matches any sender; path, interface and signal name do the filtering.
  QDBusConnection(connectionName_)
      .connect(QString(), kPath, kInterface, QStringLiteral("GlobalEngineChanged"), watcher_.get(),
               SLOT(globalEngineChanged(QString)));
}

IBusInputSourceService::~IBusInputSourceService() {
  // The signal is unhooked and the watcher destroyed while the connection still exists; the
  // connection name is given up last.
  QDBusConnection(connectionName_)
      .disconnect(QString(), kPath, kInterface, QStringLiteral("GlobalEngineChanged"), watcher_.get(),
                  SLOT(globalEngineChanged(QString)));
  watcher_.reset();
  QDBusConnection::disconnectFromBus(connectionName_);
}

void IBusInputSourceService::setOnSourceChanged(std::function<void()> onChanged) {
  watcher_->onChanged = std::move(onChanged);
}

std::string IBusInputSourceService::currentSourceId() {
  const QDBusMessage reply = QDBusConnection(connectionName_)
                                 .call(ibusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                                {kInterface, QStringLiteral("GlobalEngine")}),
                                       QDBus::Block, static_cast<int>(kCallTimeout.count()));
  // An error here is "No global engine": there is no current source.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // The reply holds the property as a variant around the serialized description, which
  // engineNameOf unwraps.
  return engineNameOf(reply.arguments().constFirst()).toStdString();
}

bool IBusInputSourceService::setGlobalEngine(const QString& name) {
  const QDBusMessage reply =
      QDBusConnection(connectionName_)
          .call(ibusCall(kInterface, QStringLiteral("SetGlobalEngine"), {name}), QDBus::Block,
                static_cast<int>(kCallTimeout.count()));
  // An error reply and a timeout both count as failure, which lets selectSource go on to another
  // engine.
  return reply.type() == QDBusMessage::ReplyMessage;
}

void IBusInputSourceService::selectSource(bool korean) {
  if (setGlobalEngine(QString::fromLatin1(korean ? kKoreanEngine : kEnglishEngine))) return;
  // Without the usual engine, one of the user's active engines of the wanted kind will do.
  const QDBusMessage reply = QDBusConnection(connectionName_)
                                 .call(ibusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                                {kInterface, QStringLiteral("ActiveEngines")}),
                                       QDBus::Block, static_cast<int>(kCallTimeout.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  // The property is expected as an array of variants, each holding one engine description; any
  // other shape ends the search with the engine unchanged.
  const QVariant engines = unwrapped(reply.arguments().constFirst());
  if (engines.userType() != qMetaTypeId<QDBusArgument>()) return;
  const QDBusArgument list = engines.value<QDBusArgument>();
  if (list.currentType() != QDBusArgument::ArrayType) return;
  QStringList candidates;
  list.beginArray();
  while (!list.atEnd()) {
    QDBusVariant entry;
    list >> entry;
    const QString name = engineNameOf(entry.variant());
    // The test works both ways: when korean is false, any named engine that is not Korean
    // qualifies.
    if (!name.isEmpty() && isKoreanSourceId(name.toStdString()) == korean) candidates << name;
  }
  list.endArray();
  // Candidates are tried in the daemon's order and the first one it accepts wins. If it refuses
  // them all, the engine stays as it was.
  for (const QString& name : candidates) {
    if (setGlobalEngine(name)) return;
  }
}

void IBusInputSourceService::selectSourceId(const std::string& sourceId) {
  // An empty id, which currentSourceId returns when there is no engine, changes nothing, so a
  // saved id can be passed back unchecked.
  if (!sourceId.empty()) setGlobalEngine(QString::fromStdString(sourceId));
}

}  // namespace quorvex::keyboard

#include "ibus_input_source_service.moc"
