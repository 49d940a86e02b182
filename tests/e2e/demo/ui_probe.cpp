/*
 * Reports on the widgets and painted frames of the Qt program it runs in, one JSON line per
 * request line on a local socket. Requests are answered from the socket's read handler, which
 * looks at the live widgets each time. Separately, a timer looks for widgets with a framePainted
 * signal and connects them to a counter, whose figures the frames request returns.
 */
#include "ui_probe.hpp"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QWidget>

namespace quorvex::demo {
namespace {

constexpr int kPainterScanIntervalMs = 50;
constexpr qsizetype kRequestLimitBytes = 4096;

// A class matches with or without its namespace: "Panel" finds "app::Panel", but not "SidePanel",
// because the "::" must come right before the name.
bool matches(const QWidget& widget, const QString& name) {
  if (widget.objectName() == name) return true;
  const QString className = QString::fromLatin1(widget.metaObject()->className());
  return className == name || className.endsWith(QStringLiteral("::") + name);
}

// Qt still calls a minimized window visible, so that state is checked separately.
bool shows(const QWidget& widget) {
  return widget.isVisible() && widget.window()->isVisible() && !widget.window()->isMinimized();
}

QString ownText(const QWidget& widget) {
  for (const char* property : {"text", "plainText", "windowTitle"}) {
    const QVariant value = widget.property(property);
    if (value.isValid() && !value.toString().isEmpty()) return value.toString();
  }
  return {};
}

// What a person reads on the widget: its own text, else the texts shown inside it.
QString textOf(const QWidget& widget) {
  QString text = ownText(widget);
  if (!text.isEmpty()) return text;
  QStringList inside;
  // The search goes through all levels of children, so nested labels count too. Child windows such
  // as dialogs are left out, as they are not inside the widget on screen.
  for (const QWidget* child : widget.findChildren<QWidget*>()) {
    if (!child->isVisible() || child->isWindow()) continue;
    const QString childText = ownText(*child);
    if (!childText.isEmpty()) inside.append(childText);
  }
  return inside.join(QStringLiteral(" | "));
}

}  // namespace

UiProbe::UiProbe(const QString& socketPath, QObject* parent) : QObject(parent) {
  // A socket file left behind by a crashed run would make listen() fail.
  QLocalServer::removeServer(socketPath);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &UiProbe::onConnection);
  if (!server_.listen(socketPath)) qWarning("ui probe: cannot listen on %s", qPrintable(socketPath));
  connect(&painterScan_, &QTimer::timeout, this, &UiProbe::listenToFramePainters);
  painterScan_.start(kPainterScanIntervalMs);
}

void UiProbe::onConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // One signal can bring several requests, or only part of one; an unfinished line stays
      // buffered until its newline arrives.
      while (socket->canReadLine()) {
        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
        socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
      }
      // What remains here is a line without its end, so the limit stops a client from growing the
      // buffer forever.
      if (socket->bytesAvailable() > kRequestLimitBytes) socket->abort();
    });
  }
}

QJsonObject UiProbe::answer(const QJsonObject& request) const {
  const QString op = request.value(QStringLiteral("op")).toString();
  if (op == QStringLiteral("find")) return findWidgets(request.value(QStringLiteral("name")).toString());
  if (op == QStringLiteral("frames")) return frameFigures();
  return {{QStringLiteral("error"), QStringLiteral("unknown op")}};
}

QJsonObject UiProbe::findWidgets(const QString& name) const {
  QJsonArray found;
  // Hidden widgets are listed too, with visible false, so a caller can tell them from widgets that
  // don't exist.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!matches(*widget, name)) continue;
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    found.append(QJsonObject{
        {QStringLiteral("name"), widget->objectName()},
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("visible"), shows(*widget)},
        {QStringLiteral("enabled"), widget->isEnabled()},
        {QStringLiteral("focus"), widget->hasFocus()},
        {QStringLiteral("x"), topLeft.x()},
        {QStringLiteral("y"), topLeft.y()},
        {QStringLiteral("width"), widget->width()},
        {QStringLiteral("height"), widget->height()},
        {QStringLiteral("text"), textOf(*widget)},
    });
  }
  return {{QStringLiteral("widgets"), found}};
}

QJsonObject UiProbe::frameFigures() const {
  return {{QStringLiteral("painted"), static_cast<qint64>(framesPainted_)},
          {QStringLiteral("firstAtMs"), static_cast<qint64>(firstFrameAtMs_)},
          {QStringLiteral("lastAtMs"), static_cast<qint64>(lastFrameAtMs_)},
          {QStringLiteral("nowMs"), static_cast<qint64>(QDateTime::currentMSecsSinceEpoch())}};
}

void UiProbe::onFramePainted() {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  // Must run before the count goes up, since zero marks the first frame.
  if (framesPainted_ == 0) firstFrameAtMs_ = now;
  lastFrameAtMs_ = now;
  ++framesPainted_;
}

// Runs repeatedly because widgets can appear at any time; frames painted before a scan finds their
// widget are not counted.
void UiProbe::listenToFramePainters() {
  const int slot = metaObject()->indexOfSlot("onFramePainted()");
  for (QWidget* widget : QApplication::allWidgets()) {
    if (heardPainters_.contains(widget)) continue;
    const QMetaObject* meta = widget->metaObject();
    // Starting at the offset looks only at methods the widget's own class declares, not inherited
    // ones.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal || method.name() != "framePainted") continue;
      QMetaObject::connect(widget, i, this, slot);
      heardPainters_.insert(widget);
      // A later widget may get the same address, and a stale entry would make the scan skip it.
      connect(widget, &QObject::destroyed, this, [this, widget] { heardPainters_.remove(widget); });
      // A signal with default arguments is listed once per form, and connecting more than one
      // would count each frame repeatedly.
      break;
    }
  }
}

}  // namespace quorvex::demo
