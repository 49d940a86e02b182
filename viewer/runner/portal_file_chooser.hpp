#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace quorvex::viewer {

// The desktop's own file chooser through the XDG desktop portal (org.freedesktop.portal.
// FileChooser): the dialog of the user's desktop, in its language and look. One request at
// a time.
class PortalFileChooser : public QObject {
  Q_OBJECT

 public:
  static constexpr char kService[] = "org.freedesktop.portal.Desktop";
  static constexpr char kPath[] = "/org/freedesktop/portal/desktop";
  static constexpr char kInterface[] = "org.freedesktop.portal.FileChooser";
  static constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";

  // The chosen paths (empty when cancelled), or nothing when no portal could show its dialog:
  // the caller then shows one of its own.
  using Done = std::function<void(std::optional<QStringList> paths)>;

  explicit PortalFileChooser(QDBusConnection bus);
  // Closes a dialog still open; its answer is not given.
  ~PortalFileChooser() override;

  // Several existing files, no folders, modal to `window`.
  void open(QWidget& window, const QString& title, const QString& accept, Done done);
  bool isOpen() const { return static_cast<bool>(done_); }

 private slots:
  void handleResponse(uint response, const QVariantMap& results);

 private:
  void listen(const QString& requestPath);
  void stopListening();
  void answer(std::optional<QStringList> paths);

  QDBusConnection bus_;
  QString requestPath_;
  Done done_;
  unsigned requests_ = 0;
};

}  // namespace quorvex::viewer
