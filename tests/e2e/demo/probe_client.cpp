/*
 * Asks questions over a local socket, one line of JSON each way, and blocks until the reply or a
 * timeout. It connects on the first request and again after a lost connection.
 */
#include "probe_client.hpp"

#include <QJsonDocument>

namespace quorvex::demo {
namespace {
constexpr int kAnswerTimeoutMs = 3'000;
}

std::optional<QJsonObject> ProbeClient::ask(const QJsonObject& request) {
  if (socket_.state() != QLocalSocket::ConnectedState) {
    socket_.abort();
    socket_.connectToServer(socketPath_);
    if (!socket_.waitForConnected(kAnswerTimeoutMs)) return std::nullopt;
  }
  socket_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
  if (!socket_.waitForBytesWritten(kAnswerTimeoutMs)) return std::nullopt;
  // The timeout covers each wait, not the whole answer. Giving up also drops the connection, or a
  // late answer would be read as the reply to the next request.
  while (!socket_.canReadLine()) {
    if (!socket_.waitForReadyRead(kAnswerTimeoutMs)) {
      socket_.abort();
      return std::nullopt;
    }
  }
  return QJsonDocument::fromJson(socket_.readLine()).object();
}

// A missing key or wrong type falls back to an empty string, false or 0.
ProbedWidget ProbedWidget::fromJson(const QJsonObject& object) {
  ProbedWidget widget;
  widget.name = object.value(QStringLiteral("name")).toString();
  widget.className = object.value(QStringLiteral("class")).toString();
  widget.visible = object.value(QStringLiteral("visible")).toBool();
  widget.enabled = object.value(QStringLiteral("enabled")).toBool();
  widget.x = object.value(QStringLiteral("x")).toInt();
  widget.y = object.value(QStringLiteral("y")).toInt();
  widget.width = object.value(QStringLiteral("width")).toInt();
  widget.height = object.value(QStringLiteral("height")).toInt();
  widget.text = object.value(QStringLiteral("text")).toString();
  return widget;
}

}  // namespace quorvex::demo
