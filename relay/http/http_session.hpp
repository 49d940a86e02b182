#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "common/protocol/relay_endpoints.hpp"
#include "relay/http/url_codec.hpp"
#include "relay/relay_services.hpp"
#include "relay/signaling/signaling_session.hpp"

namespace quorvex::relay {

using quorvex::kSignalingPath;

template <typename Stream>
inline constexpr bool kIsTlsStream = !std::is_same_v<Stream, boost::beast::tcp_stream>;

// One HTTP/1.1 connection: reads a request, has a store worker answer it, writes the answer,
// and hands the stream over to a SignalingSession on an upgrade to "/ws/remote". Everything
// on the connection runs on its strand (the stream's executor).
template <typename Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, std::shared_ptr<RelayServices> services, ClientInfo client)
      : stream_(std::move(stream)),
        services_(std::move(services)),
        slot_(std::make_shared<ConnectionSlot>(services_)),
        client_(std::move(client)) {}

  void run() {
    boost::asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->start(); });
  }

 private:

  void start() {
    if constexpr (kIsTlsStream<Stream>) {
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
    parser_.emplace();
    parser_->body_limit(kRestBodyLimitBytes);
    parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimitBytes));
    boost::beast::get_lowest_layer(stream_).expires_after(kHttpRequestTimeout);
    boost::beast::http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(boost::beast::error_code ec) {
    namespace http = boost::beast::http;
    if (ec == http::error::end_of_stream) return doClose();
    if (ec == http::error::body_limit) {
      HttpRequest head{parser_->get().method(), parser_->get().target(), parser_->get().version()};
      return doWrite(jsonResponse(head, 413, nlohmann::json{{"ok", false}, {"error", texts::kBadRequest}}), true);
    }
    if (ec) return;  // timeout, reset or malformed request: the connection just ends

    HttpRequest request = parser_->release();
    if (boost::beast::websocket::is_upgrade(request)) {
      if (pathOf(request.target()) != kSignalingPath) {
        return doWrite(jsonResponse(request, 404, nlohmann::json{{"ok", false}, {"error", texts::kNotFound}}), true);
      }
      boost::beast::get_lowest_layer(stream_).expires_never();
      std::make_shared<SignalingSession<Stream>>(std::move(stream_), services_, slot_)->accept(std::move(request));
      return;
    }
    // Handlers block on the store and on password hashing; the strand only waits for their answer.
    boost::asio::post(*services_->storeWorkers, [self = this->shared_from_this(), request = std::move(request)] {
      HttpResponse response = self->answer(request);
      boost::asio::post(self->stream_.get_executor(),
                        [self, response = std::move(response)]() mutable { self->doWrite(std::move(response), false); });
    });
  }

  HttpResponse answer(const HttpRequest& request) {
    if (RestApi::handles(request)) return services_->rest->handle(request, client_);
    if (WebPages::handles(request)) return services_->pages->handle(request, client_);
    if (pathOf(request.target()) == "/healthz") return jsonResponse(request, 200, nlohmann::json{{"ok", true}});
    return jsonResponse(request, 404, nlohmann::json{{"ok", false}, {"error", texts::kNotFound}});
  }

  void doWrite(HttpResponse response, bool closeAfter) {
    if (closeAfter) response.keep_alive(false);
    const bool keepAlive = response.keep_alive();
    response_ = std::make_shared<HttpResponse>(std::move(response));
    boost::beast::get_lowest_layer(stream_).expires_after(kHttpRequestTimeout);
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
  std::shared_ptr<ConnectionSlot> slot_;
  ClientInfo client_;
};

}  // namespace quorvex::relay
