/*
 * Drives a connection by chained callbacks: start, doRead, onRead, respond, doWrite, then doRead
 * again or doClose. Each callback holds a shared pointer to the session, so the session lives
 * while an operation or job is outstanding and goes away, with its stream and slot, when none is.
 * One request is in progress at a time, because the next read starts after the previous write has
 * finished. Workers build the answer from their own copy of the request and leave stream, buffer
 * and parser to the strand.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "common/protocol/relay_endpoints.hpp"
#include "relay/http/http_dispatch.hpp"
#include "relay/http/url_codec.hpp"
#include "relay/relay_services.hpp"
#include "relay/signaling/signaling_session.hpp"

namespace quorvex::relay {

using quorvex::kSignalingPath;

// Any stream type other than the plain tcp_stream counts as TLS. The tests on it use if constexpr,
// because a plain stream has no handshake or TLS shutdown to compile.
template <typename Stream>
inline constexpr bool kIsTlsStream = !std::is_same_v<Stream, boost::beast::tcp_stream>;

// One HTTP/1.1 connection: reads a request, has it answered in its lane (network thread,
// password workers or store workers), writes the answer, and hands the stream over to a
// SignalingSession on an upgrade to "/ws/remote". Everything on the connection runs on its
// strand (the stream's executor).
template <typename Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, std::shared_ptr<RelayServices> services, std::shared_ptr<ConnectionLimiter::Slot> slot,
              ClientInfo client)
      : stream_(std::move(stream)), services_(std::move(services)), slot_(std::move(slot)), client_(std::move(client)) {}

  // Moves onto the strand before the stream is touched. The session must already be owned by a
  // shared_ptr, or shared_from_this throws.
  void run() {
    boost::asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->start(); });
  }

 private:

  void start() {
    if constexpr (kIsTlsStream<Stream>) {
      // The deadline also covers the handshake, so a silent peer cannot hold the slot for good. On
      // an error nothing further is started and the session ends.
      boost::beast::get_lowest_layer(stream_).expires_after(kHttpRequestTimeout);
      stream_.async_handshake(boost::asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](boost::beast::error_code ec) {
                                if (!ec) self->doRead();
                              });
    } else {
      doRead();
    }
  }

  void doRead() {
    // A Beast parser handles one message, so each request gets a new one with the limits set
    // again. buffer_ is kept, as it may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(kRestBodyLimitBytes);
    parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimitBytes));
    boost::beast::get_lowest_layer(stream_).expires_after(kHttpRequestTimeout);
    boost::beast::http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(boost::beast::error_code ec) {
    if (ec == boost::beast::http::error::end_of_stream) return doClose();
    if (ec == boost::beast::http::error::body_limit) {
      // The body was not read to its end, so the answer is built from the parsed head alone. The
      // connection must close afterwards, since the unread rest would be taken for the next
      // request.
      HttpRequest head{parser_->get().method(), parser_->get().target(), parser_->get().version()};
      HttpResponse tooLarge = jsonResponse(head, 413, nlohmann::json{{"ok", false}, {"error", texts::kBadRequest}});
      finishResponse(tooLarge, false, client_);
      return doWrite(std::move(tooLarge), true);
    }
    if (ec) return;  // timeout, reset or malformed request: the connection just ends

    HttpRequest request = parser_->release();
    if (boost::beast::websocket::is_upgrade(request)) {
      if (pathOf(request.target()) != kSignalingPath) {
        return doWrite(jsonResponse(request, 404, nlohmann::json{{"ok", false}, {"error", texts::kNotFound}}), true);
      }
      // The HTTP deadline is lifted first, or it would go on running against the long-lived
      // socket. After the move stream_ must not be used here; sharing slot_ keeps the connection
      // counted while signaling runs.
      boost::beast::get_lowest_layer(stream_).expires_never();
      std::make_shared<SignalingSession<Stream>>(std::move(stream_), services_, slot_)->accept(std::move(request));
      return;
    }
    // HEAD is answered as GET, then sent without its body.
    const bool head = request.method() == boost::beast::http::verb::head;
    if (head) request.method(boost::beast::http::verb::get);
    switch (laneFor(request)) {
      case RequestLane::Inline:
        return respond(answerRequest(*services_, request, client_), head);
      case RequestLane::PasswordWorkers:
        // A refused job is answered with 503 right here on the strand, instead of letting sign-ins
        // pile up.
        if (!services_->passwordWorkers->trySubmit(answerElsewhere(request, head))) {
          return respond(busyResponse(request), head);
        }
        return;
      case RequestLane::StoreWorkers:
        boost::asio::post(*services_->storeWorkers, answerElsewhere(request, head));
        return;
    }
  }

  // A job that answers on a worker and hands the answer back to this connection's strand.
  std::function<void()> answerElsewhere(const HttpRequest& request, bool head) {
    // std::function needs a copyable callable, so the request sits behind a shared_ptr. The inner
    // lambda is mutable so that the response can be moved out of it.
    return [self = this->shared_from_this(), request = std::make_shared<HttpRequest>(request), head] {
      HttpResponse response = answerRequest(*self->services_, *request, self->client_);
      boost::asio::post(self->stream_.get_executor(), [self, response = std::move(response), head]() mutable {
        self->respond(std::move(response), head);
      });
    };
  }

  void respond(HttpResponse response, bool head) {
    finishResponse(response, head, client_);
    doWrite(std::move(response), false);
  }

  void doWrite(HttpResponse response, bool closeAfter) {
    // Set before keepAlive is read, so the header sent and the step taken after the write agree.
    if (closeAfter) response.keep_alive(false);
    const bool keepAlive = response.keep_alive();
    // async_write refers to the message until it completes, so it is kept in a member rather than
    // a local.
    response_ = std::make_shared<HttpResponse>(std::move(response));
    boost::beast::get_lowest_layer(stream_).expires_after(kHttpWriteTimeout);
    boost::beast::http::async_write(stream_, *response_,
                                    [self = this->shared_from_this(), keepAlive](boost::beast::error_code ec,
                                                                                 std::size_t) {
                                      self->response_.reset();
                                      if (ec) return;
                                      if (keepAlive) {
                                        self->doRead();
                                      } else {
                                        self->doClose();
                                      }
                                    });
  }

  void doClose() {
    if constexpr (kIsTlsStream<Stream>) {
      // The TLS goodbye waits for the peer, so it gets five seconds at most. The handler is empty
      // but holds the session until then.
      boost::beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](boost::beast::error_code) {});
    } else {
      boost::beast::error_code ignored;
      stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }
  }

  Stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<HttpResponse> response_;
  std::shared_ptr<RelayServices> services_;
  std::shared_ptr<ConnectionLimiter::Slot> slot_;
  ClientInfo client_;
};

}  // namespace quorvex::relay
