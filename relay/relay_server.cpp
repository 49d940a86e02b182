#include "relay/relay_server.hpp"

#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "relay/http/http_session.hpp"
#include "relay/relay_log.hpp"
#include "relay/security/descriptor_budget.hpp"
#include "relay/signaling/local_message_router.hpp"
#include "relay/signaling/redis_message_router.hpp"

namespace quorvex::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr std::chrono::minutes kPurgeInterval{10};

// Accepts connections and gives each its own strand and HttpSession.
class RelayListener : public std::enable_shared_from_this<RelayListener> {
 public:
  RelayListener(asio::io_context& io, tcp::acceptor acceptor, std::shared_ptr<asio::ssl::context> tls,
                std::shared_ptr<RelayServices> services)
      : io_(io), acceptor_(std::move(acceptor)), tls_(std::move(tls)), services_(std::move(services)),
        retryTimer_(io) {}

  void run() { doAccept(); }
  void stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retryTimer_.cancel();
  }

 private:
  void doAccept() {
    // One accept is pending at a time, and onAccept starts the next. The strand becomes the
    // socket's executor, so its handlers run one at a time although several threads may run io_.
    acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      self->onAccept(ec, std::move(socket));
    });
  }

  void onAccept(beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor ends the pending accept with operation_aborted, and returning without a
    // new accept ends the loop. is_open() covers an accept that had already succeeded when stop()
    // ran.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: wait a moment instead of spinning.
      retryTimer_.expires_after(std::chrono::milliseconds(100));
      retryTimer_.async_wait([self = shared_from_this()](beast::error_code timerError) {
        if (!timerError) self->doAccept();
      });
      return;
    }
    beast::error_code ignored;
    // A peer that has already gone may leave no endpoint; such sockets share the address "unknown"
    // and so one per-address limit.
    const auto remote = socket.remote_endpoint(ignored);
    ClientInfo client{ignored ? std::string("unknown") : remote.address().to_string(), tls_ != nullptr};
    // The slot is taken before the TLS stream is even built, so a refused connection costs no
    // handshake. It then moves into the session. A null slot means a cap is reached: this socket
    // is closed and accepting goes on.
    auto slot = services_->connections->tryOpen(client.address);
    if (!slot) {
      socket.close(ignored);
      return doAccept();
    }
    socket.set_option(tcp::no_delay(true), ignored);
    if (tls_) {
      std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(
          beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls_), services_, std::move(slot), std::move(client))
          ->run();
    } else {
      std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), services_,
                                                       std::move(slot), std::move(client))
          ->run();
    }
    doAccept();
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  std::shared_ptr<asio::ssl::context> tls_;
  std::shared_ptr<RelayServices> services_;
  asio::steady_timer retryTimer_;
};

Error startError(const std::string& description) { return Error{"QuorvexRelay", 1, description}; }

// The secret file named in the settings must exist (relays of one database share it); the
// default one beside an SQLite database is made on first start.
Result<RelaySecret> loadSecret(const RelaySettings& settings) {
  if (!settings.secretFile.empty()) return RelaySecret::load(settings.secretFile, false);
  if (!settings.databasePath.empty()) return RelaySecret::load(defaultSecretPath(settings.databasePath), true);
  return RelaySecret::ephemeral();
}

}  // namespace

// Members are destroyed in reverse order, so io goes last: the listener's acceptor and the timers
// are bound to it. Impl lives on the heap and stays put, which lets handlers and threads hold
// plain pointers into it.
struct RelayServer::Impl {
  asio::io_context io;
  std::shared_ptr<RelayServices> services;
  std::shared_ptr<RelayListener> listener;
  std::unique_ptr<asio::steady_timer> purgeTimer;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;
  bool stopped = false;

  // The timer rearms when it fires, without waiting for the store, so the first purge comes ten
  // minutes after start. Cancelling it calls the handler with an error, which ends the chain.
  void schedulePurge() {
    purgeTimer->expires_after(kPurgeInterval);
    purgeTimer->async_wait([this](beast::error_code ec) {
      if (ec) return;
      asio::post(*services->storeWorkers, [store = services->store] {
        if (auto purged = store->purgeExpired(unixSecondsNow()); !purged) {
          logRelayProblem("store fault while purging: " + purged.error().description);
        }
      });
      schedulePurge();
    });
  }
};

Result<std::unique_ptr<RelayServer>> RelayServer::start(RelaySettings settings, std::shared_ptr<RelayStore> store) {
  auto impl = std::make_unique<Impl>();

  std::shared_ptr<asio::ssl::context> tls;
  if (settings.tlsEnabled()) {
    tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    beast::error_code ec;
    tls->use_certificate_chain_file(settings.tlsCertificate.string(), ec);
    if (ec) return startError("cannot read TLS certificate " + settings.tlsCertificate.string() + ": " + ec.message());
    tls->use_private_key_file(settings.tlsPrivateKey.string(), asio::ssl::context::pem, ec);
    if (ec) return startError("cannot read TLS key " + settings.tlsPrivateKey.string() + ": " + ec.message());
  }

  beast::error_code ec;
  const auto address = asio::ip::make_address(settings.listenHost, ec);
  if (ec) return startError("invalid listen address " + settings.listenHost);
  tcp::acceptor acceptor(impl->io);
  const tcp::endpoint endpoint(address, settings.listenPort);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return startError("cannot listen on " + settings.listenHost + ":" + std::to_string(settings.listenPort) + ": " +
                      ec.message());
  }
  impl->port = acceptor.local_endpoint().port();
  if (settings.publicUrl.empty()) {
    const std::string host = address.is_v6() ? "[" + settings.listenHost + "]" : settings.listenHost;
    settings.publicUrl = std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(impl->port);
  }
  while (!settings.publicUrl.empty() && settings.publicUrl.back() == '/') settings.publicUrl.pop_back();

  auto secret = loadSecret(settings);
  if (!secret) return secret.error();
  const int connectionCap = connectionCapFor(settings.maxConnections, raiseDescriptorLimit());
  if (connectionCap < settings.maxConnections) {
    logRelayProblem("the descriptor limit allows " + std::to_string(connectionCap) + " connections, not " +
                    std::to_string(settings.maxConnections) + " (raise it with ulimit -n or LimitNOFILE=)");
  }

  std::shared_ptr<MessageRouter> router;
  if (settings.busUrl.empty()) {
    router = std::make_shared<LocalMessageRouter>();
  } else {
    auto bus = RedisMessageRouter::start({settings.busUrl, settings.presenceTtl, settings.storeThreads + 2});
    if (!bus) return bus.error();
    router = std::shared_ptr<MessageRouter>(std::move(bus).value());
  }

  auto services = std::make_shared<RelayServices>();
  services->settings = std::move(settings);
  const RelaySettings& configured = services->settings;
  services->store = std::move(store);
  services->router = std::move(router);
  services->secret = std::make_shared<const RelaySecret>(std::move(secret).value());
  services->iceServers = std::make_shared<const IceServerList>(configured);
  services->accounts =
      std::make_shared<AccountService>(configured, services->store, services->router, services->iceServers);
  services->approvals = std::make_shared<ApprovalService>(configured, services->store, services->router,
                                                          services->secret, services->iceServers);
  services->signaling = std::make_shared<SignalingService>(services->store, services->router, services->iceServers);
  services->router->setPresenceListener([signaling = std::weak_ptr<SignalingService>(services->signaling)](
                                            const std::string& accountId) {
    if (auto live = signaling.lock()) live->announcePresence(accountId, "");
  });
  services->rest = std::make_shared<RestApi>(services->accounts, services->approvals);
  services->pages = std::make_shared<WebPages>(services->accounts, services->approvals, services->secret,
                                               configured.publicUrl);
  services->appFiles = std::make_shared<const AppFiles>(configured.appDirectory);
  services->storeWorkers = std::make_unique<asio::thread_pool>(std::max(1, configured.storeThreads));
  services->passwordWorkers = std::make_unique<PasswordWorkPool>(
      configured.passwordHashThreads, static_cast<std::size_t>(std::max(1, configured.passwordHashQueueLimit)));
  services->connections = std::make_shared<ConnectionLimiter>(ConnectionLimiter::Limits{
      connectionCap, configured.maxConnectionsPerAddress, configured.maxUnauthenticatedPerAddress});
  impl->services = services;

  impl->listener = std::make_shared<RelayListener>(impl->io, std::move(acceptor), tls, services);
  impl->listener->run();
  impl->purgeTimer = std::make_unique<asio::steady_timer>(impl->io);
  impl->schedulePurge();
  for (int i = 0; i < std::max(1, services->settings.networkThreads); ++i) {
    impl->threads.emplace_back([io = &impl->io] { io->run(); });
  }
  return std::unique_ptr<RelayServer>(new RelayServer(std::move(impl)));
}

RelayServer::RelayServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destroying a joinable std::thread ends the process, so the threads are joined here even when
// nobody called stop().
RelayServer::~RelayServer() { stop(); }

std::uint16_t RelayServer::port() const { return impl_->port; }

const std::string& RelayServer::publicUrl() const { return impl_->services->settings.publicUrl; }

int RelayServer::connectionCap() const { return impl_->services->connections->limits().total; }

// The flag makes a second call, such as the destructor's after an explicit stop(), do nothing. It
// must not be called from a network thread, since it joins them all.
void RelayServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->listener->stop();
    impl->purgeTimer->cancel();
  });
  // Let work already queued finish, then end the network threads with their sockets.
  impl_->services->passwordWorkers->stop();
  impl_->services->storeWorkers->join();
  // Open sockets can keep io supplied with work; without this, run() might not return and the
  // joins below would wait.
  impl_->io.stop();
  for (auto& thread : impl_->threads) thread.join();
}

}  // namespace quorvex::relay
