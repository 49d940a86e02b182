#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cstdint>

namespace quorvex::demo {

// Tells a driver outside the program what a person would see: where a named widget is on
// the screen, whether it shows and what it says, and how many remote frames have been
// painted. One JSON line per request on a local socket. It only reads; every click and key
// of the driver goes through the X server as a person's would.
class UiProbe : public QObject {
  Q_OBJECT

 public:
  explicit UiProbe(const QString& socketPath, QObject* parent = nullptr);

 private slots:
  void onConnection();
  void onFramePainted();

 private:
  QJsonObject answer(const QJsonObject& request) const;
  QJsonObject findWidgets(const QString& name) const;
  QJsonObject frameFigures() const;
  // Widgets that announce painted frames appear and go with the screens; hear each one.
  void listenToFramePainters();

  QLocalServer server_;
  QTimer painterScan_;
  QSet<QObject*> heardPainters_;
  std::uint64_t framesPainted_ = 0;
  std::int64_t firstFrameAtMs_ = 0;
  std::int64_t lastFrameAtMs_ = 0;
};

}  // namespace quorvex::demo
