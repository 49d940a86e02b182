/*
 * Starts a relay server with a self-signed certificate and talks to it over HTTPS and over a
 * secure WebSocket, both on one port. The certificate is made first, because the server's settings
 * and the client's trust store point at the same file. The last request goes to that port without
 * TLS and must get no answer.
 */
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/openssl_cli.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// With a certificate and key the one port speaks HTTPS and WSS, and plain HTTP gets nowhere.
TEST(RelayTls, RestAndSignalingRunOverTls) {
  quorvex::testing::TempDir dir;
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  quorvex::testing::runShell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                             "-subj /CN=127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null");
  RelaySettings settings;
  settings.listenHost = "127.0.0.1";
  // Port 0 lets the system pick a free port, so the endpoint below can be built only after the
  // start, from port().
  settings.listenPort = 0;
  settings.tlsCertificate = cert;
  settings.tlsPrivateKey = key;
  auto store = SqliteRelayStore::open(dir / "relay.db");
  ASSERT_TRUE(store);
  auto server = RelayServer::start(settings, std::shared_ptr<RelayStore>(std::move(store).value()));
  ASSERT_TRUE(server) << server.error().description;
  EXPECT_EQ(server.value()->publicUrl().rfind("https://", 0), 0u) << server.value()->publicUrl();
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.value()->port());

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  // A self-signed certificate is its own issuer, so loading it as the trust anchor lets the
  // handshake pass with verify_peer on.
  tls.load_verify_file(cert);
  tls.set_verify_mode(asio::ssl::verify_peer);

  // Opens a new connection for each request and works upward: TCP, TLS, then HTTP/1.1 (the 11).
  // These overloads take no error code, so a failing step throws and fails the test.
  const auto getOverTls = [&](const char* target) {
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    beast::get_lowest_layer(stream).connect(endpoint);
    stream.handshake(asio::ssl::stream_base::client);
    http::request<http::string_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response;
  };
  const auto bootstrap = getOverTls("/v1/apps/app-51-quorvex/bootstrap");
  EXPECT_EQ(bootstrap.result_int(), 200u);
  EXPECT_EQ(bootstrap[http::field::strict_transport_security], "max-age=31536000")
      << "browsers are not told to stay on HTTPS";
  const std::string cookie(getOverTls("/approve")[http::field::set_cookie]);
  EXPECT_NE(cookie.find("; Secure"), std::string::npos) << "the form cookie may travel over plain HTTP: " << cookie;
  {
    beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
    beast::get_lowest_layer(ws).connect(endpoint);
    ws.next_layer().handshake(asio::ssl::stream_base::client);
    ws.handshake("127.0.0.1", "/ws/remote");
    beast::flat_buffer buffer;
    // The client has sent no message yet, so the server must speak first with its challenge.
    ws.read(buffer);
    EXPECT_EQ(Json::parse(beast::buffers_to_string(buffer.data()))["type"], "hello_challenge");
  }
  EXPECT_EQ(httpRequest(server.value()->port(), "GET", "/healthz").status, 0u) << "plain HTTP was answered";
}

}  // namespace
}  // namespace quorvex::relay::testing
