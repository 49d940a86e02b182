#include "remote_api_transport.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace quorvex::viewer {
namespace {

using Json = nlohmann::json;

constexpr const char* kErrorDomain = "Quorvex";
constexpr int kInternalFault = 1201;
// Far above any answer of the relay; a larger one is cut off instead of buffered.
constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

bool isGatewayStatus(int status) { return status == 502 || status == 503 || status == 504; }

// The answer's "error" as text, when present and not blank.
std::optional<QString> errorMessageOf(const Json& answer) {
  auto found = answer.find("error");
  if (found == answer.end() || found->is_null()) return std::nullopt;
  const std::string text =
      found->is_string() ? found->get<std::string>() : found->dump(-1, ' ', false, Json::error_handler_t::replace);
  const QString message = QString::fromStdString(text);
  if (message.trimmed().isEmpty()) return std::nullopt;
  return message;
}

// One call with all its attempts. Owns the attempt's client and reply; deletes itself when
// the call has its outcome.
class Exchange : public QObject {
 public:
  Exchange(ApiRequest request, const TransportTimings& timings, RemoteApiTransport::Completion done, QObject* parent)
      : QObject(parent), request_(std::move(request)), timings_(timings), done_(std::move(done)) {
    attemptTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    connect(&attemptTimer_, &QTimer::timeout, this, [this] { abortAttempt(); });
    connect(&connectTimer_, &QTimer::timeout, this, [this] { abortAttempt(); });
  }

  void start() {
    if (request_.maxAttempts < 1) return finish(RemoteApiException::network(texts::kNetworkNoAttempt));
    url_ = QUrl(request_.url, QUrl::StrictMode);
    if (!url_.isValid() || url_.host().isEmpty() || (url_.scheme() != "http" && url_.scheme() != "https")) {
      return finish(Error{kErrorDomain, kInternalFault, "Invalid service URL"});
    }
    sendAttempt();
  }

 private:
  bool attemptsRemain() const { return attempts_ < request_.maxAttempts; }

  void nextAttempt() {
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(attempts_ - 1), timings_.backoff.size() - 1);
    const auto delay = timings_.backoff.empty() ? std::chrono::milliseconds(0) : timings_.backoff[index];
    QTimer::singleShot(delay, this, [this] { sendAttempt(); });
  }

  void sendAttempt() {
    QNetworkRequest request(url_);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Connection", "close");
    if (request_.body) request.setRawHeader("Content-Type", "application/json");
    if (request_.bearerToken) {
      request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*request_.bearerToken));
    }
    // A redirect would carry the bearer token to wherever it points; it is an answer like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    ++attempts_;
    const QByteArray method = request_.method.toUtf8();
    if (method != "GET" && method != "POST" && method != "DELETE") {
      return finish(RemoteApiException::withMessage(texts::unsupportedMethod(request_.method)));
    }
    // A client of its own per attempt, so no connection outlives the attempt.
    network_ = new QNetworkAccessManager(this);
    if (method == "GET") {
      reply_ = network_->get(request);
    } else if (method == "POST") {
      std::string payload = request_.body ? request_.body->dump(-1, ' ', false, Json::error_handler_t::replace) : "{}";
      reply_ = network_->post(request, QByteArray::fromStdString(payload));
    } else {
      reply_ = network_->deleteResource(request);
    }
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    connect(reply, &QNetworkReply::requestSent, this, [this] { connectTimer_.stop(); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
      if (received > kMaxAnswerBytes) abortAttempt();
    });
    attemptTimer_.start(request_.perAttemptTimeout);
    connectTimer_.start(timings_.connectTimeout);
  }

  void abortAttempt() {
    if (reply_) reply_->abort();
  }

  void closeAttempt() {
    attemptTimer_.stop();
    connectTimer_.stop();
    if (reply_) {
      reply_->disconnect(this);
      reply_->deleteLater();
      reply_ = nullptr;
    }
    if (network_) {
      network_->deleteLater();
      network_ = nullptr;
    }
  }

  void onFinished(QNetworkReply* reply) {
    if (reply != reply_) return;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
      // Refused, reset, timed out, TLS or protocol failure: nothing came back over HTTP.
      closeAttempt();
      if (attemptsRemain()) return nextAttempt();
      return finish(RemoteApiException::network());
    }
    const int status = statusAttribute.toInt();
    const QByteArray body = reply->read(kMaxAnswerBytes);
    closeAttempt();

    if (isGatewayStatus(status) && attemptsRemain()) return nextAttempt();
    Json answer = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) {
      if (attemptsRemain()) return nextAttempt();
      return finish(RemoteApiException::fromStatus(texts::unreadableAnswer(status), status));
    }
    if (!answer.is_object()) return finish(Error{kErrorDomain, kInternalFault, "Service answer is not a JSON object"});
    const auto ok = answer.find("ok");
    const bool refused = ok != answer.end() && ok->is_boolean() && !ok->get<bool>();
    if (status >= 400 || refused) {
      return finish(RemoteApiException::fromStatus(errorMessageOf(answer).value_or(texts::requestFailed(status)), status));
    }
    finish(std::move(answer));
  }

  void finish(ApiResult<Json> outcome) {
    closeAttempt();
    if (finished_) return;
    finished_ = true;
    deleteLater();
    auto done = std::move(done_);
    done(std::move(outcome));
  }

  ApiRequest request_;
  const TransportTimings& timings_;
  RemoteApiTransport::Completion done_;
  QUrl url_;
  int attempts_ = 0;
  bool finished_ = false;
  QNetworkAccessManager* network_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  QTimer attemptTimer_;
  QTimer connectTimer_;
};

}  // namespace

RemoteApiTransport::RemoteApiTransport(TransportTimings timings, QObject* parent)
    : QObject(parent), timings_(std::move(timings)) {}

void RemoteApiTransport::send(ApiRequest request, Completion done) {
  auto* exchange = new Exchange(std::move(request), timings_, std::move(done), this);
  QTimer::singleShot(0, exchange, [exchange] { exchange->start(); });
}

}  // namespace quorvex::viewer
