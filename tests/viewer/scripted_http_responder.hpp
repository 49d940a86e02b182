#pragma once

#include <QObject>
#include <QTcpServer>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvex::testing {

// A tiny HTTP/1.1 server on loopback for answers a real relay will not give on demand
// (gateway errors, HTML pages, dropped connections). Every request is recorded.
class ScriptedHttpResponder : public QObject {
  Q_OBJECT

 public:
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
  };

  struct Answer {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    // Close the connection without a word instead of answering.
    bool dropConnection = false;
    // Never answer at all (the client's time-out must end the attempt).
    bool stall = false;
  };

  ScriptedHttpResponder();

  std::string baseUrl() const;

  // Scripted answers are used in turn; after the last, `fallback` answers (by default 200 "{}").
  void script(std::vector<Answer> answers) { script_ = std::move(answers); }
  std::function<Answer(const Request&)> fallback;

  const std::vector<Request>& requests() const { return requests_; }
  std::size_t countOf(const std::string& method, const std::string& path) const;

 private:
  void serve(QTcpSocket* socket);

  QTcpServer server_;
  std::vector<Answer> script_;
  std::size_t nextAnswer_ = 0;
  std::vector<Request> requests_;
};

}  // namespace quorvex::testing
