/*
 * Posts a JSON body and passes the parsed answer, or an error, to a completion callback. An
 * unusable URL or body fails before a request is made, through a zero timer, so the callback does
 * not run inside the call. Once an HTTP status has arrived, the answer counts as a result whatever
 * that status is.
 */
#include "relay_http_client.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace quorvex::host {
namespace {

constexpr const char* kErrorDomain = "Quorvex";
// Answers far larger than any the relay sends are cut off rather than buffered.
constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

}  // namespace

RelayHttpClient::RelayHttpClient(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)), timeout_(timeout) {}

void RelayHttpClient::postJson(const std::string& url, const nlohmann::json& body,
                               const std::optional<std::string>& bearerToken, Completion done) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty()) {
    QTimer::singleShot(0, this, [done] { done(Error{kErrorDomain, 400, "Invalid URL"}); });
    return;
  }
  std::string payload;
  try {
    // dump() throws when a string in the body is not valid UTF-8.
    payload = body.dump();
  } catch (const nlohmann::json::exception& error) {
    QTimer::singleShot(0, this, [done, what = std::string(error.what())] { done(Error{"JSON", 0, what}); });
    return;
  }

  QNetworkRequest request(target);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (bearerToken) request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*bearerToken));
  request.setTransferTimeout(static_cast<int>(timeout_.count()));

  QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(payload));
  connect(reply, &QNetworkReply::finished, this, [reply, done] {
    reply->deleteLater();
    // Qt reports statuses such as 404 as errors too. A status code shows that the server answered,
    // so its body is still read.
    const bool answeredOverHttp = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError && !answeredOverHttp) {
      done(Error{"QNetworkReply", static_cast<int>(reply->error()), reply->errorString().toStdString()});
      return;
    }
    const QByteArray answer = reply->read(kMaxAnswerBytes);
    // Parsing without exceptions turns broken or cut-off text into a discarded value, which is not
    // an object and so becomes {}.
    auto parsed = nlohmann::json::parse(answer.begin(), answer.end(), nullptr, false);
    done(parsed.is_object() ? std::move(parsed) : nlohmann::json::object());
  });
}

}  // namespace quorvex::host
