#include "mutter_remote_desktop_session.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "host/capture/platform/mutter_signal_receiver.hpp"

namespace quorvex::host {
namespace {

constexpr std::string_view kDomain = "MutterRemoteDesktop";
constexpr auto kStreamAddedTimeout = std::chrono::seconds(10);
// A clipboard that never ends its data must not hold the caller for good.
constexpr int kSelectionReadTimeoutMs = 5000;
constexpr qsizetype kSelectionReadLimitBytes = 64 * 1024 * 1024;

const QString kRemoteDesktopPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kScreenCastPath = QStringLiteral("/org/gnome/Mutter/ScreenCast");
const QString kDisplayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString kRemoteDesktopSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QString kScreenCastSessionInterface = QStringLiteral("org.gnome.Mutter.ScreenCast.Session");
const QString kScreenCastStreamInterface = QStringLiteral("org.gnome.Mutter.ScreenCast.Stream");

// Mutter's cursor modes of a recorded stream.
constexpr uint kCursorHidden = 0;
constexpr uint kCursorEmbedded = 1;
// KEY_UNKNOWN: a key no keyboard layout gives a symbol.
constexpr uint kKeyWithNoSymbol = 240;
// KEY_LEFTCTRL and KEY_V, for the paste shortcut.
constexpr std::uint32_t kKeyLeftControl = 29;
constexpr std::uint32_t kKeyV = 47;
const QStringList kTextSelectionTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                         QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
// How long pasted text stays on the clipboard before its earlier text comes back.
constexpr int kPasteHoldMs = 1500;

Error mutterError(int code, std::string description) { return Error{std::string(kDomain), code, std::move(description)}; }

QDBusConnection openBus(const std::string& busAddress, const QString& name) {
  if (busAddress.empty()) return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  return QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
}

QString uniqueConnectionName(const char* purpose) {
  static std::atomic<int> count{0};
  return QStringLiteral("quorvex-mutter-%1-%2").arg(QLatin1String(purpose)).arg(++count);
}

QVariantMap mapOf(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) {
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
  }
  return value.toMap();
}

// An (ii) pair inside a variant.
std::optional<std::pair<int, int>> pairOf(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
  int first = 0, second = 0;
  argument.beginStructure();
  argument >> first >> second;
  argument.endStructure();
  return std::pair{first, second};
}

}  // namespace

Result<std::shared_ptr<MutterRemoteDesktopSession>> MutterRemoteDesktopSession::connect(const std::string& busAddress) {
  const QString name = uniqueConnectionName("session");
  QDBusConnection connection = openBus(busAddress, name);
  if (!connection.isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    return mutterError(1, "세션 D-Bus에 연결할 수 없습니다.");
  }
  std::shared_ptr<MutterRemoteDesktopSession> session(new MutterRemoteDesktopSession(connection, name));
  session->signalThread_ = std::make_unique<QThread>();
  session->signalThread_->setObjectName(QStringLiteral("mutter signals"));
  session->receiver_ = new MutterSignalReceiver(session);
  session->receiver_->moveToThread(session->signalThread_.get());
  session->signalThread_->start();
  return session;
}

std::vector<std::string> MutterRemoteDesktopSession::missingServices(const std::string& busAddress) {
  const std::vector<std::string> wanted = {kRemoteDesktopService, kScreenCastService};
  const QString name = uniqueConnectionName("probe");
  std::vector<std::string> missing;
  {
    QDBusConnection connection = openBus(busAddress, name);
    for (const auto& service : wanted) {
      const bool present = connection.isConnected() && connection.interface() != nullptr &&
                           connection.interface()->isServiceRegistered(QString::fromStdString(service)).value();
      if (!present) missing.push_back(service);
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return missing;
}

MutterRemoteDesktopSession::MutterRemoteDesktopSession(QDBusConnection connection, QString connectionName)
    : connection_(std::move(connection)), connectionName_(std::move(connectionName)) {}

MutterRemoteDesktopSession::~MutterRemoteDesktopSession() {
  Sessions sessions;
  {
    std::lock_guard guard(lock_);
    sessions = currentSessions_;
    currentSessions_ = {};
    current_.reset();
  }
  stopSessions(sessions);
  if (signalThread_) {
    QMetaObject::invokeMethod(receiver_, &QObject::deleteLater);
    signalThread_->quit();
    signalThread_->wait();
  }
  // Closing the connection ends whatever Mutter still holds for it.
  connection_ = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(connectionName_);
}

Result<QDBusMessage> MutterRemoteDesktopSession::call(const QString& service, const QString& path,
                                                      const QString& interface, const QString& method,
                                                      const QVariantList& arguments, int timeoutMs) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  const QDBusMessage reply = connection_.call(message, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    return mutterError(2, (method + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  }
  return reply;
}

void MutterRemoteDesktopSession::subscribe(const QString& path, const char* interface, const char* signal,
                                           const char* slot) {
  connection_.connect(QString(), path, QString::fromLatin1(interface), QString::fromLatin1(signal), receiver_, slot);
}

Result<std::vector<MutterMonitor>> MutterRemoteDesktopSession::monitors() {
  auto reply = call(QString::fromLatin1(kDisplayConfigService), kDisplayConfigPath,
                    QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("GetCurrentState"), {});
  if (!reply.ok()) return reply.error();
  const QVariantList arguments = reply.value().arguments();
  if (arguments.size() != 4) return mutterError(3, "화면 구성을 읽을 수 없습니다.");

  struct Mode {
    int width = 0, height = 0;
  };
  std::map<QString, std::pair<Mode, QString>> modes;  // connector → current mode, display name
  {
    const QDBusArgument argument = arguments.at(1).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
      argument.beginStructure();
      QString connector, vendor, product, serial;
      argument.beginStructure();
      argument >> connector >> vendor >> product >> serial;
      argument.endStructure();
      Mode current;
      argument.beginArray();
      while (!argument.atEnd()) {
        QString id;
        int width = 0, height = 0;
        double refresh = 0, preferredScale = 0;
        QList<double> scales;
        QVariantMap properties;
        argument.beginStructure();
        argument >> id >> width >> height >> refresh >> preferredScale >> scales >> properties;
        argument.endStructure();
        if (properties.value(QStringLiteral("is-current")).toBool()) current = {width, height};
      }
      argument.endArray();
      QVariantMap properties;
      argument >> properties;
      argument.endStructure();
      const QString name = properties.value(QStringLiteral("display-name")).toString();
      modes[connector] = {current, name.isEmpty() ? connector : name};
    }
    argument.endArray();
  }
  const QVariantMap properties = mapOf(arguments.at(3));
  // Layout mode 1 places monitors in logical pixels (a mode's size divided by its scale).
  const bool logicalLayout = properties.value(QStringLiteral("layout-mode"), 1u).toUInt() == 1u;

  std::vector<MutterMonitor> result;
  const QDBusArgument argument = arguments.at(2).value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    int x = 0, y = 0;
    double scale = 1.0;
    uint transform = 0;
    bool primary = false;
    argument.beginStructure();
    argument >> x >> y >> scale >> transform >> primary;
    std::vector<QString> connectors;
    argument.beginArray();
    while (!argument.atEnd()) {
      QString connector, vendor, product, serial;
      argument.beginStructure();
      argument >> connector >> vendor >> product >> serial;
      argument.endStructure();
      connectors.push_back(connector);
    }
    argument.endArray();
    QVariantMap logicalProperties;
    argument >> logicalProperties;
    argument.endStructure();
    for (const QString& connector : connectors) {
      const auto found = modes.find(connector);
      if (found == modes.end()) continue;
      const Mode mode = found->second.first;
      // A quarter turn swaps width and height.
      const bool turned = transform % 2 == 1;
      const int width = turned ? mode.height : mode.width;
      const int height = turned ? mode.width : mode.height;
      const double divisor = logicalLayout && scale > 0 ? scale : 1.0;
      MutterMonitor monitor;
      monitor.connector = connector.toStdString();
      monitor.displayName = found->second.second.toStdString();
      monitor.bounds = {double(x), double(y), width / divisor, height / divisor};
      monitor.pixelWidth = width;
      monitor.pixelHeight = height;
      monitor.scale = scale;
      monitor.primary = primary;
      result.push_back(monitor);
    }
  }
  argument.endArray();
  return result;
}

Result<MutterRecording> MutterRemoteDesktopSession::recordMonitor(const std::string& connector, bool drawsCursor) {
  auto listed = monitors();
  if (!listed.ok()) return listed.error();
  std::optional<DesktopRect> area;
  double pixelsPerPoint = 1.0;
  for (const auto& monitor : listed.value()) {
    if (monitor.connector != connector) continue;
    area = monitor.bounds;
    if (monitor.bounds.width >= 1) pixelsPerPoint = monitor.pixelWidth / monitor.bounds.width;
  }
  if (!area) return mutterError(4, "모니터 " + connector + "를 찾지 못했습니다.");
  QVariantMap properties;
  properties.insert(QStringLiteral("cursor-mode"), QVariant::fromValue(drawsCursor ? kCursorEmbedded : kCursorHidden));
  return record(
      [&](const QString& screenCastSession) -> Result<QString> {
        auto reply = call(QString::fromLatin1(kScreenCastService), screenCastSession, kScreenCastSessionInterface,
                          QStringLiteral("RecordMonitor"), {QString::fromStdString(connector), properties});
        if (!reply.ok()) return reply.error();
        return reply.value().arguments().value(0).value<QDBusObjectPath>().path();
      },
      area, pixelsPerPoint);
}

void MutterRemoteDesktopSession::setVirtualMonitorSize(std::optional<std::pair<int, int>> size) {
  bool first = false;
  {
    std::lock_guard guard(lock_);
    first = size && !virtualMonitorSize_;
  }
  std::vector<std::string> real;
  if (first) {
    for (const auto& monitor : monitors().valueOr({})) real.push_back(monitor.connector);
  }
  std::lock_guard guard(lock_);
  if (first) realConnectors_ = std::move(real);
  if (!size) realConnectors_.clear();
  virtualMonitorSize_ = size;
}

bool MutterRemoteDesktopSession::isOwnVirtualMonitor(const std::string& connector) const {
  std::lock_guard guard(lock_);
  return virtualMonitorSize_ && std::find(realConnectors_.begin(), realConnectors_.end(), connector) == realConnectors_.end();
}

std::optional<std::pair<int, int>> MutterRemoteDesktopSession::virtualMonitorSize() const {
  std::lock_guard guard(lock_);
  return virtualMonitorSize_;
}

Result<MutterRecording> MutterRemoteDesktopSession::recordVirtual(int width, int height, bool drawsCursor) {
  // The virtual monitor takes the size the stream's consumer asks for in its format.
  QVariantMap properties;
  properties.insert(QStringLiteral("cursor-mode"), QVariant::fromValue(drawsCursor ? kCursorEmbedded : kCursorHidden));
  properties.insert(QStringLiteral("is-platform"), true);
  return record(
      [&](const QString& screenCastSession) -> Result<QString> {
        auto reply = call(QString::fromLatin1(kScreenCastService), screenCastSession, kScreenCastSessionInterface,
                          QStringLiteral("RecordVirtual"), {properties});
        if (!reply.ok()) return reply.error();
        return reply.value().arguments().value(0).value<QDBusObjectPath>().path();
      },
      DesktopRect{0, 0, double(width), double(height)}, 1.0);
}

Result<MutterRecording> MutterRemoteDesktopSession::record(
    const std::function<Result<QString>(const QString& screenCastSession)>& addStream, std::optional<DesktopRect> knownArea,
    double pixelsPerPoint) {
  Sessions previous;
  {
    std::lock_guard guard(lock_);
    previous = currentSessions_;
    currentSessions_ = {};
    current_.reset();
    addedStream_.reset();
  }
  stopSessions(previous);

  Sessions sessions;
  auto created = call(QString::fromLatin1(kRemoteDesktopService), kRemoteDesktopPath,
                      QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession"), {});
  if (!created.ok()) return created.error();
  sessions.remoteDesktop = created.value().arguments().value(0).value<QDBusObjectPath>().path();
  auto fail = [&](Error error) {
    stopSessions(sessions);
    return error;
  };
  auto sessionId = call(QString::fromLatin1(kRemoteDesktopService), sessions.remoteDesktop,
                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                        {kRemoteDesktopSessionInterface, QStringLiteral("SessionId")});
  if (!sessionId.ok()) return fail(sessionId.error());
  const QString id = sessionId.value().arguments().value(0).value<QDBusVariant>().variant().toString();
  subscribe(sessions.remoteDesktop, "org.gnome.Mutter.RemoteDesktop.Session", "Closed", SLOT(onClosed(QDBusMessage)));

  QVariantMap screenCastProperties;
  screenCastProperties.insert(QStringLiteral("remote-desktop-session-id"), id);
  auto screenCast = call(QString::fromLatin1(kScreenCastService), kScreenCastPath,
                         QStringLiteral("org.gnome.Mutter.ScreenCast"), QStringLiteral("CreateSession"),
                         {screenCastProperties});
  if (!screenCast.ok()) return fail(screenCast.error());
  sessions.screenCast = screenCast.value().arguments().value(0).value<QDBusObjectPath>().path();

  auto stream = addStream(sessions.screenCast);
  if (!stream.ok()) return fail(stream.error());
  sessions.stream = stream.value();
  subscribe(sessions.stream, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
            SLOT(onStreamAdded(QDBusMessage)));

  // Starting the remote-desktop session starts its linked screen cast too.
  auto started = call(QString::fromLatin1(kRemoteDesktopService), sessions.remoteDesktop,
                      kRemoteDesktopSessionInterface, QStringLiteral("Start"), {});
  if (!started.ok()) return fail(started.error());

  std::uint32_t nodeId = 0;
  {
    std::unique_lock guard(lock_);
    const bool added = changed_.wait_for(guard, kStreamAddedTimeout, [&] {
      return addedStream_ && addedStream_->first == sessions.stream;
    });
    if (!added) {
      guard.unlock();
      return fail(mutterError(5, "화면 스트림이 시작되지 않았습니다 (PipeWire)."));
    }
    nodeId = addedStream_->second;
  }

  DesktopRect area = knownArea.value_or(DesktopRect{});
  if (!knownArea) {
    auto parameters = call(QString::fromLatin1(kScreenCastService), sessions.stream,
                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                           {kScreenCastStreamInterface, QStringLiteral("Parameters")});
    if (parameters.ok()) {
      const QVariantMap map = mapOf(parameters.value().arguments().value(0).value<QDBusVariant>().variant());
      if (const auto position = pairOf(map.value(QStringLiteral("position")))) {
        area.x = position->first;
        area.y = position->second;
      }
      if (const auto size = pairOf(map.value(QStringLiteral("size")))) {
        area.width = size->first;
        area.height = size->second;
      }
    }
  }

  // Mutter makes the session's keyboard and pointer on their first events and drops what comes
  // before they are in place: events that change nothing make them now, long before the
  // viewer's first input.
  for (const auto& [method, arguments] : std::initializer_list<std::pair<QString, QVariantList>>{
           {QStringLiteral("NotifyPointerMotionRelative"), {0.0, 0.0}},
           {QStringLiteral("NotifyKeyboardKeycode"), {QVariant::fromValue(uint(kKeyWithNoSymbol)), true}},
           {QStringLiteral("NotifyKeyboardKeycode"), {QVariant::fromValue(uint(kKeyWithNoSymbol)), false}}}) {
    call(QString::fromLatin1(kRemoteDesktopService), sessions.remoteDesktop, kRemoteDesktopSessionInterface, method,
         arguments);
  }

  MutterRecording recording;
  bool clipboardWanted = false;
  {
    std::lock_guard guard(lock_);
    recording = {++recordings_, nodeId, sessions.stream.toStdString(), area, pixelsPerPoint};
    current_ = recording;
    currentSessions_ = sessions;
    clipboardWanted = clipboardWanted_;
  }
  if (clipboardWanted) {
    call(QString::fromLatin1(kRemoteDesktopService), sessions.remoteDesktop, kRemoteDesktopSessionInterface,
         QStringLiteral("EnableClipboard"), {QVariantMap{}});
  }
  return recording;
}

void MutterRemoteDesktopSession::stopSessions(const Sessions& sessions) {
  if (sessions.remoteDesktop.isEmpty()) return;
  // Stopping the remote-desktop session ends its screen cast with it; errors mean it already ended.
  call(QString::fromLatin1(kRemoteDesktopService), sessions.remoteDesktop, kRemoteDesktopSessionInterface,
       QStringLiteral("Stop"), {});
}

void MutterRemoteDesktopSession::stopRecording(std::uint64_t recordingId) {
  Sessions sessions;
  {
    std::lock_guard guard(lock_);
    if (!current_ || current_->id != recordingId) return;
    sessions = currentSessions_;
    currentSessions_ = {};
    current_.reset();
  }
  stopSessions(sessions);
}

std::optional<MutterRecording> MutterRemoteDesktopSession::currentRecording() const {
  std::lock_guard guard(lock_);
  return current_;
}

void MutterRemoteDesktopSession::handleStreamAdded(const QString& streamPath, std::uint32_t nodeId) {
  {
    std::lock_guard guard(lock_);
    addedStream_ = {streamPath, nodeId};
  }
  changed_.notify_all();
}

void MutterRemoteDesktopSession::handleSessionClosed(const QString& sessionPath) {
  std::lock_guard guard(lock_);
  if (currentSessions_.remoteDesktop != sessionPath) return;
  currentSessions_ = {};
  current_.reset();
}

void MutterRemoteDesktopSession::notify(const char* method, const QVariantList& arguments) {
  QString session;
  {
    std::lock_guard guard(lock_);
    session = currentSessions_.remoteDesktop;
  }
  if (session.isEmpty()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kRemoteDesktopService), session,
                                                        kRemoteDesktopSessionInterface, QString::fromLatin1(method));
  message.setArguments(arguments);
  // Sent without waiting: one connection keeps them in order, and input must not wait for replies.
  connection_.send(message);
}

void MutterRemoteDesktopSession::notifyKeycode(std::uint32_t evdevCode, bool pressed) {
  notify("NotifyKeyboardKeycode", {QVariant::fromValue(uint(evdevCode)), pressed});
}

void MutterRemoteDesktopSession::notifyKeysym(std::uint32_t keysym, bool pressed) {
  notify("NotifyKeyboardKeysym", {QVariant::fromValue(uint(keysym)), pressed});
}

void MutterRemoteDesktopSession::notifyPointerMotion(DesktopPoint point) {
  std::optional<MutterRecording> recording = currentRecording();
  if (!recording) return;
  // Stream coordinates are the stream's own pixels, from its top-left corner.
  const DesktopRect& area = recording->area;
  const double scale = recording->pixelsPerPoint;
  const double x = std::clamp((point.x - area.x) * scale, 0.0, std::max(area.width * scale - 1, 0.0));
  const double y = std::clamp((point.y - area.y) * scale, 0.0, std::max(area.height * scale - 1, 0.0));
  notify("NotifyPointerMotionAbsolute", {QString::fromStdString(recording->streamPath), x, y});
}

void MutterRemoteDesktopSession::notifyPointerButton(std::int32_t evdevButton, bool pressed) {
  notify("NotifyPointerButton", {QVariant::fromValue(int(evdevButton)), pressed});
}

void MutterRemoteDesktopSession::notifyPointerAxis(double dx, double dy, std::uint32_t flags) {
  notify("NotifyPointerAxis", {dx, dy, QVariant::fromValue(uint(flags))});
}

void MutterRemoteDesktopSession::notifyPointerAxisDiscrete(std::uint32_t axis, std::int32_t steps) {
  notify("NotifyPointerAxisDiscrete", {QVariant::fromValue(uint(axis)), QVariant::fromValue(int(steps))});
}

void MutterRemoteDesktopSession::enableClipboard(ClipboardHandlers handlers) {
  QString session;
  {
    std::lock_guard guard(lock_);
    clipboard_ = std::move(handlers);
    if (clipboardWanted_) return;
    clipboardWanted_ = true;
    session = currentSessions_.remoteDesktop;
  }
  // The signals come from any of this connection's sessions: subscribed once for all of them.
  subscribe(QString(), "org.gnome.Mutter.RemoteDesktop.Session", "SelectionOwnerChanged",
            SLOT(onSelectionOwnerChanged(QDBusMessage)));
  subscribe(QString(), "org.gnome.Mutter.RemoteDesktop.Session", "SelectionTransfer",
            SLOT(onSelectionTransfer(QDBusMessage)));
  if (!session.isEmpty()) {
    call(QString::fromLatin1(kRemoteDesktopService), session, kRemoteDesktopSessionInterface,
         QStringLiteral("EnableClipboard"), {QVariantMap{}});
  }
}

void MutterRemoteDesktopSession::offerClipboard(const QStringList& mimeTypes) {
  {
    // The clipboard's own text replaces whatever a paste left offered.
    std::lock_guard guard(lock_);
    clipboardOwned_ = true;
    pasteText_.reset();
    afterPaste_.reset();
  }
  setSelection(mimeTypes);
}

void MutterRemoteDesktopSession::setSelection(const QStringList& mimeTypes) {
  QVariantMap options;
  options.insert(QStringLiteral("mime-types"), mimeTypes);
  notify("SetSelection", {options});
}

void MutterRemoteDesktopSession::writeSelection(std::uint32_t serial, const QByteArray& data) {
  QString session;
  {
    std::lock_guard guard(lock_);
    session = currentSessions_.remoteDesktop;
  }
  if (session.isEmpty()) return;
  auto reply = call(QString::fromLatin1(kRemoteDesktopService), session, kRemoteDesktopSessionInterface,
                    QStringLiteral("SelectionWrite"), {QVariant::fromValue(uint(serial))});
  bool written = false;
  if (reply.ok()) {
    const QDBusUnixFileDescriptor fd = reply.value().arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (fd.isValid()) {
      written = true;
      qsizetype offset = 0;
      while (offset < data.size()) {
        const ssize_t count = ::write(fd.fileDescriptor(), data.constData() + offset, std::size_t(data.size() - offset));
        if (count <= 0) {
          written = false;
          break;
        }
        offset += count;
      }
    }
  }
  call(QString::fromLatin1(kRemoteDesktopService), session, kRemoteDesktopSessionInterface,
       QStringLiteral("SelectionWriteDone"), {QVariant::fromValue(uint(serial)), written});
}

Result<QByteArray> MutterRemoteDesktopSession::readSelection(const QString& mimeType) {
  QString session;
  {
    std::lock_guard guard(lock_);
    session = currentSessions_.remoteDesktop;
  }
  if (session.isEmpty()) return mutterError(6, "원격 데스크톱 세션이 없습니다.");
  auto reply = call(QString::fromLatin1(kRemoteDesktopService), session, kRemoteDesktopSessionInterface,
                    QStringLiteral("SelectionRead"), {mimeType});
  if (!reply.ok()) return reply.error();
  const QDBusUnixFileDescriptor fd = reply.value().arguments().value(0).value<QDBusUnixFileDescriptor>();
  if (!fd.isValid()) return mutterError(7, "클립보드를 읽을 수 없습니다.");
  QByteArray data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSelectionReadTimeoutMs);
  while (data.size() < kSelectionReadLimitBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return mutterError(8, "클립보드 읽기가 끝나지 않았습니다.");
    pollfd waiting{fd.fileDescriptor(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t count = ::read(fd.fileDescriptor(), buffer, sizeof buffer);
    if (count < 0) return mutterError(7, "클립보드를 읽을 수 없습니다.");
    if (count == 0) break;
    data.append(buffer, count);
  }
  return data;
}

void MutterRemoteDesktopSession::handleOwnerChanged(const QVariantMap& options) {
  if (options.value(QStringLiteral("session-is-owner")).toBool()) return;
  {
    // Another program took the clipboard: nothing of ours is offered any more.
    std::lock_guard guard(lock_);
    clipboardOwned_ = false;
    pasteText_.reset();
    afterPaste_.reset();
  }
  QStringList mimeTypes;
  const QVariant types = options.value(QStringLiteral("mime-types"));
  if (types.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = types.value<QDBusArgument>();
    // Mutter 43 sends the list wrapped in a one-member structure, (as).
    if (argument.currentType() == QDBusArgument::StructureType) {
      argument.beginStructure();
      argument >> mimeTypes;
      argument.endStructure();
    } else {
      argument >> mimeTypes;
    }
  } else {
    mimeTypes = types.toStringList();
  }
  std::function<void(const QStringList&)> handler;
  {
    std::lock_guard guard(lock_);
    handler = clipboard_.onOwnerChanged;
  }
  if (handler) handler(mimeTypes);
}

void MutterRemoteDesktopSession::handleTransfer(const QString& mimeType, std::uint32_t serial) {
  std::function<void(const QString&, std::uint32_t)> handler;
  std::optional<QByteArray> pasting;
  {
    std::lock_guard guard(lock_);
    handler = clipboard_.onTransferRequested;
    pasting = pasteText_;
  }
  if (pasting) {
    // Mutter itself reads a new clipboard at once (to keep it when its owner goes), so the
    // first transfer is not the paste: the pasted text stays offered for a while.
    writeSelection(serial, *pasting);
    return;
  }
  std::optional<QByteArray> restored;
  {
    std::lock_guard guard(lock_);
    restored = afterPaste_;
  }
  if (restored) {
    writeSelection(serial, *restored);
    return;
  }
  if (handler) handler(mimeType, serial);
}

void MutterRemoteDesktopSession::pasteText(const QByteArray& utf8) {
  // The text the clipboard held before, offered again once the paste is done.
  std::optional<QByteArray> earlier;
  bool ownedBefore = false;
  std::uint64_t paste = 0;
  bool clipboardWanted = false;
  {
    std::lock_guard guard(lock_);
    clipboardWanted = clipboardWanted_;
  }
  if (!clipboardWanted) enableClipboard({});
  {
    std::lock_guard guard(lock_);
    if (currentSessions_.remoteDesktop.isEmpty()) return;
    ownedBefore = clipboardOwned_ || pasteText_ || afterPaste_;
    earlier = afterPaste_;  // a paste before this one already kept the earlier text
  }
  if (!ownedBefore) {
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
      auto data = readSelection(QString::fromLatin1(type));
      if (data.ok()) {
        earlier = data.value();
        break;
      }
    }
  }
  {
    std::lock_guard guard(lock_);
    pasteText_ = utf8;
    afterPaste_ = earlier;
    paste = ++pastes_;
  }
  setSelection(kTextSelectionTypes);
  // Ctrl+V by key position: the paste shortcut of every layout.
  notifyKeycode(kKeyLeftControl, true);
  notifyKeycode(kKeyV, true);
  notifyKeycode(kKeyV, false);
  notifyKeycode(kKeyLeftControl, false);
  // The typed text leaves the clipboard once the window has had time to paste it.
  QTimer::singleShot(kPasteHoldMs, receiver_, [weak = weak_from_this(), paste] {
    if (const auto self = weak.lock()) self->finishPaste(paste);
  });
}

void MutterRemoteDesktopSession::finishPaste(std::uint64_t paste) {
  {
    std::lock_guard guard(lock_);
    if (paste != pastes_ || !pasteText_) return;
    pasteText_.reset();
    if (!afterPaste_ && !clipboardOwned_) return;
  }
  // A new offer of the earlier text: programs drop what they read of the pasted one.
  setSelection(kTextSelectionTypes);
}

}  // namespace quorvex::host
