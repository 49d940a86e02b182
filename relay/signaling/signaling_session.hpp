/*
 * Drives one WebSocket from handshake to close as a chain of callbacks, each starting the next
 * step. onAccept sends the nonce, then the "auth" message goes through a store worker to
 * onAuthenticated and through a second one to onConfirmed. From there doRead, onRead and onHandled
 * form the message loop. Store jobs post their results back to the socket's executor, where the
 * session's state is changed. Outgoing text passes through one queue, since only one write may be
 * in flight, and a requested close waits for that queue to drain.
 */
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/protocol/messages/signaling_messages.hpp"
#include "relay/http/http_types.hpp"
#include "relay/relay_errors.hpp"
#include "relay/relay_services.hpp"
#include "relay/security/secret_tokens.hpp"
#include "relay/signaling/signaling_codec.hpp"

namespace quorvex::relay {

// One signaling socket: challenge, authentication, then the device's messages in order.
// A message is handled completely (store work included) before the next one is read, so
// an offer is always forwarded before the candidates that follow it. Everything runs on
// the socket's strand; the router reaches it only through deliver() and closeWith().
template <typename Stream>
class SignalingSession : public SignalingPeer, public std::enable_shared_from_this<SignalingSession<Stream>> {
 public:
  SignalingSession(Stream stream, std::shared_ptr<RelayServices> services,
                   std::shared_ptr<ConnectionLimiter::Slot> slot)
      : ws_(std::move(stream)),
        authTimer_(ws_.get_executor()),
        services_(std::move(services)),
        slot_(std::move(slot)) {}

  // Covers a session released without passing through onClosed(); detached_ keeps the router from
  // being told twice.
  ~SignalingSession() override {
    if (identity_ && !detached_) services_->signaling->detach(*identity_, this);
  }

  // The session must already be owned by a shared_ptr, because the pending operations keep it
  // alive through shared_from_this().
  void accept(HttpRequest request) {
    namespace websocket = boost::beast::websocket;
    // The values are the handshake timeout, the idle timeout and keep-alive pings. With pings off,
    // Beast does not probe a quiet peer, so the client has to send something within the idle time.
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30),
                                                   services_->settings.signalingIdleTimeout, false});
    ws_.read_message_max(kSignalingFrameLimitBytes);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(boost::beast::http::field::server, "QuorvexRelay"); }));
    ws_.async_accept(request, [self = this->shared_from_this()](boost::beast::error_code ec) { self->onAccept(ec); });
  }

  // Can be called from any thread, as the work is posted to the socket's executor. The weak
  // pointer lets a session end while deliveries for it are still waiting.
  void deliver(std::shared_ptr<const std::string> text) override {
    boost::asio::post(ws_.get_executor(), [weak = this->weak_from_this(), text = std::move(text)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      // Routed to a socket still being confirmed: "auth_ok" goes first.
      if (!self->welcomed_) return self->heldUntilWelcome_.push_back(std::move(text));
      self->enqueue(std::move(text));
    });
  }

  void closeWith(std::uint16_t code, std::string reason) override {
    boost::asio::post(ws_.get_executor(), [weak = this->weak_from_this(), code, reason = std::move(reason)]() mutable {
      if (auto self = weak.lock()) self->requestClose(code, std::move(reason));
    });
  }

 private:
  using Json = protocol::Json;

  void onAccept(boost::beast::error_code ec) {
    if (ec) return;
    // Set before the first read and not changed afterwards, so authenticate() can read it on a
    // store worker.
    nonce_ = secret_tokens::newNonce();
    enqueue(signaling_codec::encode(protocol::signaling::HelloChallenge{nonce_}.toJson()));
    authTimer_.expires_after(services_->settings.signalingAuthTimeout);
    authTimer_.async_wait([weak = this->weak_from_this()](boost::beast::error_code timerError) {
      auto self = weak.lock();
      // Cancelling cannot recall a timer that has already expired, so the identity is tested as
      // well.
      if (!timerError && self && !self->identity_) self->requestClose(1008, "authentication timeout");
    });
    doRead();
  }

  // At most one read is pending: onRead either starts the next one itself or leaves that to the
  // step that finishes the message.
  void doRead() {
    if (closed_) return;
    ws_.async_read(buffer_, [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(boost::beast::error_code ec) {
    if (ec) return onClosed();  // closed, reset, idle timeout or an oversized frame (closed with 1009)
    const std::string text = boost::beast::buffers_to_string(buffer_.data());
    const bool binary = !ws_.got_text();
    // Emptied before the next read, which would otherwise append its frame to this one.
    buffer_.consume(buffer_.size());
    auto message = protocol::signaling::parseRelayInbound(protocol::WireFrame{text, binary},
                                                          protocol::kHostSignalingFrameLimit);
    if (!message) return doRead();  // dropped without a reply

    if (!identity_) {
      const auto* auth = std::get_if<protocol::signaling::Auth>(&*message);
      // Before the sign-in, other messages are ignored and the authentication timer keeps running.
      if (auth == nullptr) return doRead();
      // The message is copied because it ends with this function. No read is started until
      // onConfirmed(), so a second "auth" cannot overtake the first.
      boost::asio::post(*services_->storeWorkers, [self = this->shared_from_this(), auth = *auth] {
        AuthOutcome outcome = self->services_->signaling->authenticate(auth, self->nonce_);
        boost::asio::post(self->ws_.get_executor(),
                          [self, outcome = std::move(outcome)] { self->onAuthenticated(outcome); });
      });
      return;
    }
    if (SignalingService::needsStore(*message)) {
      // The worker may read identity_ because it does not change once the sign-in has set it.
      boost::asio::post(*services_->storeWorkers, [self = this->shared_from_this(), message = std::move(*message)] {
        auto reply = self->services_->signaling->handle(*self->identity_, message);
        boost::asio::post(self->ws_.get_executor(), [self, reply = std::move(reply)] { self->onHandled(reply); });
      });
      return;
    }
    onHandled(services_->signaling->handle(*identity_, *message));
  }

  void onHandled(const std::optional<Json>& reply) {
    if (reply) enqueue(signaling_codec::encode(*reply));
    doRead();
  }

  // Takes the identity, joins the router and sends the confirming check to a worker. Reading stays
  // paused until that check is back.
  void onAuthenticated(const AuthOutcome& outcome) {
    if (closed_) return;
    if (!outcome.identity) return requestClose(outcome.closeCode, outcome.closeReason);
    // Must be set before joining: onClosed() and the destructor detach only a session that has an
    // identity, so a joined one without it would stay in the router.
    identity_ = outcome.identity;
    authTimer_.cancel();
    slot_->markAuthenticated();
    const bool firstSocket = services_->signaling->join(*identity_, this->weak_from_this());
    boost::asio::post(*services_->storeWorkers,
                      [self = this->shared_from_this(), tokenHash = outcome.tokenHash, firstSocket] {
                        const bool signedIn = self->services_->signaling->stillSignedIn(*self->identity_, tokenHash);
                        boost::asio::post(self->ws_.get_executor(),
                                          [self, signedIn, firstSocket] { self->onConfirmed(signedIn, firstSocket); });
                      });
  }

  void onConfirmed(bool signedIn, bool firstSocket) {
    if (closed_) return;
    if (!signedIn) return requestClose(kCloseSignInRevoked, "device removed");
    // The flag, "auth_ok" and the held messages are dealt with in one handler on the strand, so no
    // delivery can slip in between. With A and B held, the order sent is "auth_ok", A, B.
    welcomed_ = true;
    enqueue(signaling_codec::encode(services_->signaling->welcome(*identity_, firstSocket)));
    for (auto& held : heldUntilWelcome_) enqueue(std::move(held));
    heldUntilWelcome_.clear();
    doRead();
  }

  void enqueue(std::shared_ptr<const std::string> text) {
    // Messages queued before a close request still go out; later ones are dropped.
    if (closed_ || closeRequested_) return;
    // The count includes the message being written. With 10 bytes left under the limit, a message
    // of 10 bytes is queued and one of 11 cuts the connection.
    if (queuedBytes_ + text->size() > kSignalingSendQueueLimitBytes) {
      // A polite close would queue behind the same stuck writes; cut the connection instead.
      boost::beast::error_code ignored;
      boost::beast::get_lowest_layer(ws_).socket().close(ignored);
      closed_ = true;
      return onClosed();
    }
    queuedBytes_ += text->size();
    queue_.push_back(std::move(text));
    if (!writing_) writeNext();
  }

  // The front message stays in the queue until onWritten() removes it, because async_write uses
  // its bytes without copying them.
  void writeNext() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(*queue_.front()),
                    [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) {
                      self->onWritten(ec);
                    });
  }

  void onWritten(boost::beast::error_code ec) {
    writing_ = false;
    // Nothing more can be sent after a failed write, so the rest of the queue is given up.
    if (ec) {
      queue_.clear();
      queuedBytes_ = 0;
      return;
    }
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty()) return writeNext();
    // Starts a close that was requested while messages were still going out.
    if (closeRequested_) startClose();
  }

  // Sends what is queued first (an "account_deleted" must arrive before the close).
  void requestClose(std::uint16_t code, std::string reason) {
    // The first request wins, so its code and reason are the ones the peer sees.
    if (closed_ || closeRequested_) return;
    closeRequested_ = true;
    closeReason_ = boost::beast::websocket::close_reason(static_cast<boost::beast::websocket::close_code>(code), reason);
    if (!writing_) startClose();
  }

  void startClose() {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(closeReason_, [self = this->shared_from_this()](boost::beast::error_code) { self->onClosed(); });
  }

  // Can be reached more than once, for example by a failing read and by the finished close;
  // detached_ limits the router call to one.
  void onClosed() {
    closed_ = true;
    authTimer_.cancel();
    if (identity_ && !detached_) {
      detached_ = true;
      services_->signaling->detach(*identity_, this);
    }
  }

  boost::beast::websocket::stream<Stream> ws_;
  boost::asio::steady_timer authTimer_;
  std::shared_ptr<RelayServices> services_;
  // Held as long as the session lives and marked once the sign-in is accepted.
  std::shared_ptr<ConnectionLimiter::Slot> slot_;
  boost::beast::flat_buffer buffer_;
  std::string nonce_;
  std::optional<PeerIdentity> identity_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  boost::beast::websocket::close_reason closeReason_;
  bool writing_ = false;
  // The three flags follow each other: closeRequested_ stops new messages, closing_ marks the
  // close handshake as started, and closed_ ends reading and writing.
  bool closeRequested_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool detached_ = false;
  bool welcomed_ = false;
  std::vector<std::shared_ptr<const std::string>> heldUntilWelcome_;
};

}  // namespace quorvex::relay
