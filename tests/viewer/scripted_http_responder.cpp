/*
 * Answers HTTP requests on a loopback port with prepared replies and keeps what was asked. A new
 * connection goes to `serve`, whose read handler collects bytes until the headers and the declared
 * body are complete, records the request and then picks a reply. Everything runs from Qt signals,
 * so the test has to let the event loop run while its client waits.
 */
#include "tests/viewer/scripted_http_responder.hpp"

#include <QTcpSocket>
#include <cctype>
#include <memory>
#include <string>

namespace quorvex::testing {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

}  // namespace

ScriptedHttpResponder::ScriptedHttpResponder() {
  // Port 0 lets the system pick a free port, so parallel runs do not collide; `baseUrl` reads back
  // the chosen one.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
  });
}

std::string ScriptedHttpResponder::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(server_.serverPort());
}

std::size_t ScriptedHttpResponder::countOf(const std::string& method, const std::string& path) const {
  std::size_t count = 0;
  for (const Request& request : requests_) {
    // The query is cut off before comparing, so `/a?x=1` counts as `/a`. Without a question mark
    // `find` gives `npos` and the whole target is kept.
    if (request.method == method && request.target.substr(0, request.target.find('?')) == path) ++count;
  }
  return count;
}

void ScriptedHttpResponder::serve(QTcpSocket* socket) {
  // Shared with the read handler, so the bytes gathered so far outlive this call.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    // TCP may deliver a request in pieces; the handler returns and tries again from the whole
    // buffer when more arrives.
    if (headerEnd < 0) return;
    Request request;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toStdString();
    request.target = first.value(1).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      request.headers[lower(lines[i].left(colon).trimmed().toStdString())] = lines[i].mid(colon + 1).trimmed().toStdString();
    }
    const auto length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0ul;
    // The 4 is the length of the blank-line separator. A body shorter than declared waits for the
    // next read.
    if (static_cast<std::size_t>(buffer->size() - headerEnd - 4) < length) return;
    request.body = buffer->mid(headerEnd + 4, static_cast<qsizetype>(length)).toStdString();
    buffer->clear();
    requests_.push_back(request);

    Answer answer;
    if (nextAnswer_ < script_.size()) {
      answer = script_[nextAnswer_++];
    } else if (fallback) {
      answer = fallback(request);
    }
    // The request is already recorded at this point, so a stalled or dropped one still counts.
    if (answer.stall) return;
    if (answer.dropConnection) {
      socket->abort();
      return;
    }
    const std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonFor(answer.status) +
                                 "\r\nContent-Type: " + answer.contentType +
                                 "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(response.data(), static_cast<qint64>(response.size()));
    // Qt sends the pending bytes before it closes, and the disconnect then deletes the socket.
    socket->disconnectFromHost();
  });
}

}  // namespace quorvex::testing
