#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "common/protocol/bytes.hpp"
#include "relay/relay_server.hpp"
#include "relay/relay_settings.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::relay::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

struct CliRun {
  int exitCode = -1;
  std::string out;
};

// Runs the real QuorvexRelay executable; `input` becomes its standard input.
CliRun runRelayCli(const std::string& arguments, const std::string& input = "");

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names

  Json json() const { return Json::parse(body, nullptr, false); }
};

// One HTTP/1.1 request on a fresh loopback connection.
HttpAnswer httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = "", const std::string& bearer = "",
                       const std::map<std::string, std::string>& headers = {});
// The same from another loopback address (127.0.0.2, ...), as a second client would come.
HttpAnswer httpRequestFrom(const std::string& sourceAddress, std::uint16_t port, const std::string& method,
                           const std::string& target, const std::string& body = "", const std::string& bearer = "");

// A device identity made in the test: its own Ed25519 seed, and the id the relay gave it.
struct TestDevice {
  Bytes seed;
  std::string publicKey;
  std::string fingerprint;
  std::string role;
  std::string deviceId;
  std::string accessToken;  // the token the registration answered, bound to this device
  std::string platform = "macos";
  std::string osVersion = "Debian 12";

  static TestDevice generate(const std::string& role);
  std::string sign(const std::string& statement) const;
  // The registration body the host and viewer send, signed for `accountId` at `timestamp`.
  Json registrationBody(const std::string& accountId, std::int64_t timestamp, const std::string& name) const;
};

// A WebSocket client on "/ws/remote". A background thread reads every frame into a queue,
// so a test can wait for the next message or for the close with a time limit.
class SignalingClient {
 public:
  explicit SignalingClient(std::uint16_t port, const std::string& sourceAddress = "127.0.0.1");
  ~SignalingClient();

  void send(const Json& message);
  void sendRaw(const std::string& payload, bool binary = false);

  // The next message, or nothing when none came in time or the socket closed.
  std::optional<Json> next(std::chrono::milliseconds timeout = 3s);
  // Skips other messages until one of this type arrives.
  std::optional<Json> nextOfType(const std::string& type, std::chrono::milliseconds timeout = 3s);
  // Waits for the relay to close the socket; its close code, or nothing.
  std::optional<std::uint16_t> closeCode(std::chrono::milliseconds timeout = 3s);
  // Waits for the socket to end, with or without a close frame.
  bool waitClosed(std::chrono::milliseconds timeout = 3s);

  // Answers the challenge (read already or still to come) with `device`'s signature and
  // waits for "auth_ok".
  std::optional<Json> authenticate(const std::string& accessToken, const TestDevice& device);
  // The same with the device's own token.
  std::optional<Json> authenticate(const TestDevice& device) { return authenticate(device.accessToken, device); }

 private:
  void readLoop();

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> inbox_;
  bool closed_ = false;
  std::optional<std::uint16_t> closeCode_;
  std::string nonce_;  // of the relay's challenge, once it came
};

// A real relay on a free loopback port, with its SQLite file in a fresh folder, and an
// account made with the admin command.
class RelayFixture {
 public:
  // Wraps the relay's store, for tests that watch or interleave store calls.
  using StoreWrapper = std::function<std::shared_ptr<RelayStore>(std::shared_ptr<RelayStore>)>;

  explicit RelayFixture(RelaySettings settings = {}, StoreWrapper wrapStore = {});
  ~RelayFixture();

  // Stops the relay and starts a new one on the same database (on another port).
  void restart() { restart(settings_); }
  void restart(RelaySettings settings);
  const RelaySettings& settings() const { return settings_; }

  std::uint16_t port() const { return server_->port(); }
  const RelayServer& server() const { return *server_; }
  const std::string& publicUrl() const { return server_->publicUrl(); }
  const std::filesystem::path& databasePath() const { return databasePath_; }

  // Creates an account with the admin command; answers its id.
  std::string addAccount(const std::string& email, const std::string& password);
  // Reviewer login: answers the access token.
  std::string login(const std::string& email, const std::string& password);
  // Registers `device` for the account behind `token`; fills in its device id and token.
  void registerDevice(const std::string& token, const std::string& accountId, TestDevice& device,
                      const std::string& name = "Test device");

  HttpAnswer get(const std::string& target, const std::string& bearer = "") const;
  HttpAnswer post(const std::string& target, const Json& body, const std::string& bearer = "") const;
  HttpAnswer del(const std::string& target, const std::string& bearer = "") const;

 private:
  void start();

  quorvex::testing::TempDir dir_;
  RelaySettings settings_;
  StoreWrapper wrapStore_;
  std::filesystem::path databasePath_;
  std::unique_ptr<RelayServer> server_;
};

// The user's browser on the relay's pages: the hidden CSRF field of a served form, the
// cookie a page set ("name=value"), and a form post with that cookie.
std::string csrfFieldOf(const std::string& html);
// The value of a form's hidden field, or empty.
std::string formFieldOf(const std::string& html, const std::string& name);
std::string cookieOf(const HttpAnswer& answer);
std::string formEncode(const std::map<std::string, std::string>& fields);
HttpAnswer postForm(const RelayFixture& relay, const std::string& path, const std::map<std::string, std::string>& form,
                    const std::string& cookie);
// The approval page's first step: the request behind the code, named for confirmation.
HttpAnswer showApprovalRequest(const RelayFixture& relay, const std::string& shortCode, const std::string& email,
                               const std::string& password);
// Both steps, confirmed; answers the last status.
unsigned approveOnPage(const RelayFixture& relay, const std::string& shortCode, const std::string& email,
                       const std::string& password);

// A signed-in account with one host and two viewers, each with its own token. `token` is
// the sign-in that registered the viewer (and so is bound to it).
struct SignedInAccount {
  std::string accountId;
  std::string token;
  TestDevice host = TestDevice::generate("host");
  TestDevice viewer = TestDevice::generate("viewer");
  TestDevice phone = TestDevice::generate("viewer");

  SignedInAccount(RelayFixture& relay, const std::string& email);
};

}  // namespace quorvex::relay::testing
