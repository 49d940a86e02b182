#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <optional>

namespace quorvex::demo {

// One request to the UiProbe in the driven program, answered with one JSON line.
class ProbeClient {
 public:
  explicit ProbeClient(QString socketPath) : socketPath_(std::move(socketPath)) {}

  // Nothing while the program is not (yet) listening or did not answer in time.
  std::optional<QJsonObject> ask(const QJsonObject& request);

 private:
  QString socketPath_;
  QLocalSocket socket_;
};

// A widget as the probe reports it; geometry in screen pixels.
struct ProbedWidget {
  QString name;
  QString className;
  bool visible = false;
  bool enabled = false;
  int x = 0, y = 0, width = 0, height = 0;
  QString text;

  static ProbedWidget fromJson(const QJsonObject& object);
};

}  // namespace quorvex::demo
