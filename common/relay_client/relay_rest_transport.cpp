/*
 * Runs a REST call as an Exchange object owned by the transport. It moves in a loop: start checks
 * the request, sendAttempt sends it, onFinished judges the reply, then nextAttempt waits and sends
 * again or finish reports the outcome. Time-outs and the size limit do not report by themselves:
 * they abort the reply, whose finished signal leads back to onFinished, and abort_ tells it why.
 * closeAttempt drops reply and client after an attempt, so state such as body_ and abort_ belongs
 * to one attempt at a time.
 */
#include "relay_rest_transport.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "common/relay_client/relay_client_log.hpp"

namespace quorvex::relay_client {
namespace {

using Json = nlohmann::json;

// Used twice: as the limit of Qt's unread buffer and as the most that one read takes.
constexpr qint64 kReadBufferBytes = 64 * 1024;

bool isGatewayStatus(int status) { return status == 502 || status == 503 || status == 504; }

// One call with all its attempts. Owns the attempt's client and reply; deletes itself when
// the call has its outcome.
class Exchange : public QObject {
 public:
  Exchange(RestRequest request, const RestTimings& timings, RelayRestTransport::Completion done, QObject* parent)
      : QObject(parent), request_(std::move(request)), timings_(timings), done_(std::move(done)) {
    attemptTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    connect(&attemptTimer_, &QTimer::timeout, this, [this] { abortAttempt(Abort::timedOut); });
    connect(&connectTimer_, &QTimer::timeout, this, [this] { abortAttempt(Abort::timedOut); });
  }

  void start() {
    // These checks come before any network object exists. They end the call without a retry, since
    // another attempt would meet the same request.
    if (request_.maxAttempts < 1) return finish(RestFailure{RestFailure::Kind::noAttempt, 0, {}});
    url_ = QUrl(request_.url, QUrl::StrictMode);
    if (!url_.isValid() || url_.host().isEmpty() || (url_.scheme() != "http" && url_.scheme() != "https")) {
      return finish(RestFailure{RestFailure::Kind::invalidUrl, 0, QStringLiteral("Invalid URL")});
    }
    sendAttempt();
  }

 private:
  // Why this side cut the attempt short. A time-out becomes a network failure; an oversized answer
  // keeps its status and loses only its body.
  enum class Abort { none, timedOut, oversized };

  bool attemptsRemain() const { return attempts_ < request_.maxAttempts; }

  void nextAttempt() {
    // attempts_ already counts the attempt that just ended: after the first the index is 0 (300 ms
    // by default), after the sixth it is held at 4 (3200 ms). With an empty list the subtraction
    // wraps round, but the index is then not used.
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(attempts_ - 1), timings_.backoff.size() - 1);
    const auto delay = timings_.backoff.empty() ? std::chrono::milliseconds(0) : timings_.backoff[index];
    // With this object as context, the pending attempt is dropped if the exchange is destroyed
    // during the pause.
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
    // The "Connection: close" header above belongs to HTTP/1.1; HTTP/2 does not allow it.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    ++attempts_;
    const QByteArray method = request_.method.toUtf8();
    if (method != "GET" && method != "POST" && method != "DELETE") {
      return finish(RestFailure{RestFailure::Kind::unsupportedMethod, 0, request_.method});
    }
    // A client of its own per attempt, so no connection outlives the attempt.
    network_ = new QNetworkAccessManager(this);
    if (method == "GET") {
      reply_ = network_->get(request);
    } else if (method == "POST") {
      // The replace handler turns invalid UTF-8 in a string into U+FFFD; the default handler would
      // throw here.
      const std::string payload = request_.body ? request_.body->dump(-1, ' ', false, Json::error_handler_t::replace) : "{}";
      reply_ = network_->post(request, QByteArray::fromStdString(payload));
    } else {
      reply_ = network_->deleteResource(request);
    }
    // Must be reset for each attempt: a reason left from the last one would make takeArrivedBytes
    // ignore the new reply.
    abort_ = Abort::none;
    // The handlers capture this pointer and compare it with reply_, so a signal from an earlier
    // reply is recognised and ignored.
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    connect(reply, &QNetworkReply::requestSent, this, [this] { connectTimer_.stop(); });
    // Qt's network thread stops reading once this much waits unread, and every read here is
    // counted: an endless answer costs a few buffers, never what the sender pushes.
    reply->setReadBufferSize(kReadBufferBytes);
    body_.clear();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeArrivedBytes(reply); });
    // Both timers start together. The connect timer stops once the request is sent, while this one
    // runs until the attempt is closed.
    attemptTimer_.start(request_.perAttemptTimeout);
    connectTimer_.start(timings_.connectTimeout);
  }

  void takeArrivedBytes(QNetworkReply* reply) {
    if (reply != reply_ || abort_ != Abort::none) return;
    while (reply->bytesAvailable() > 0) {
      // Room for one byte past the limit lets an answer of exactly 4 MiB pass, while the next byte
      // proves it too long. It stays positive because the loop is left as soon as the limit is
      // passed.
      const qint64 room = RelayRestTransport::kMaxAnswerBytes + 1 - body_.size();
      body_ += reply->read(std::min<qint64>(room, kReadBufferBytes));
      if (body_.size() > RelayRestTransport::kMaxAnswerBytes) return abortAttempt(Abort::oversized);
    }
  }

  // The reason is stored before abort(), because abort() emits finished and onFinished reads it.
  // Only the first reason counts.
  void abortAttempt(Abort reason) {
    if (!reply_ || abort_ != Abort::none) return;
    abort_ = reason;
    reply_->abort();
  }

  // May be called repeatedly: finish calls it again after onFinished has. Deletion is deferred
  // because this can run inside a signal of the very reply it releases.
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

  // Gives log lines the path only, without host or query.
  QString where() const { return request_.method + ' ' + url_.path() + QStringLiteral(" attempt ") + QString::number(attempts_); }

  void onFinished(QNetworkReply* reply) {
    if (reply != reply_) return;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() || abort_ == Abort::timedOut) {
      // Refused, reset, timed out, TLS or protocol failure: no whole answer came back over HTTP.
      const RestFailure failure{RestFailure::Kind::network, static_cast<int>(reply->error()),
                                abort_ == Abort::timedOut ? QStringLiteral("time-out") : reply->errorString()};
      qCDebug(relayLog).noquote() << "REST" << where() << "failed:" << failure.description;
      closeAttempt();
      if (attemptsRemain()) return nextAttempt();
      return finish(failure);
    }
    RestAnswer answer{statusAttribute.toInt(), std::nullopt};
    // If these last bytes pass the limit, abort_ becomes oversized here, so it has to be tested
    // after this call.
    takeArrivedBytes(reply);  // what came after the last readyRead
    if (abort_ == Abort::oversized) {
      qCDebug(relayLog).noquote() << "REST" << where() << "answer over" << RelayRestTransport::kMaxAnswerBytes << "bytes cut off";
    } else {
      // Without exceptions a parse error yields a discarded value, which leaves the body empty. An
      // empty answer ends the same way.
      Json parsed = Json::parse(body_.begin(), body_.end(), nullptr, /*allow_exceptions=*/false);
      if (!parsed.is_discarded()) answer.body = std::move(parsed);
    }
    closeAttempt();
    // A 401 with JSON ends the call at once, while a 200 with an HTML page is tried again. When no
    // attempts remain, even a 503 is delivered as an answer and not as a failure.
    const bool retryable = isGatewayStatus(answer.status) || !answer.body;
    if (retryable && attemptsRemain()) {
      qCDebug(relayLog).noquote() << "REST" << where() << "answered" << answer.status << (answer.body ? "" : "without JSON")
                                  << "- trying again";
      return nextAttempt();
    }
    finish(std::move(answer));
  }

  // The completion is moved out and called last, when the attempt is closed and deletion is
  // scheduled. deleteLater keeps this object alive while its callers up the stack return.
  void finish(RestOutcome outcome) {
    closeAttempt();
    if (finished_) return;
    finished_ = true;
    deleteLater();
    auto done = std::move(done_);
    done(std::move(outcome));
  }

  RestRequest request_;
  // Refers to the transport's own timings; the transport is this object's parent.
  const RestTimings& timings_;
  RelayRestTransport::Completion done_;
  QUrl url_;
  int attempts_ = 0;
  bool finished_ = false;
  Abort abort_ = Abort::none;
  QNetworkAccessManager* network_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  QByteArray body_;
  QTimer attemptTimer_;
  QTimer connectTimer_;
};

}  // namespace

RelayRestTransport::RelayRestTransport(RestTimings timings, QObject* parent)
    : QObject(parent), timings_(std::move(timings)) {}

void RelayRestTransport::send(RestRequest request, Completion done) {
  auto* exchange = new Exchange(std::move(request), timings_, std::move(done), this);
  // Starting from the event loop keeps even an invalid URL from calling `done` before send has
  // returned.
  QTimer::singleShot(0, exchange, [exchange] { exchange->start(); });
}

}  // namespace quorvex::relay_client
