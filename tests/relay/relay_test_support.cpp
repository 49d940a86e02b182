/*
 * Drives a real relay from the outside, by its command line, HTTP, WebSocket and web pages.
 * RelayFixture opens the SQLite store, starts the server on it and sends its requests through
 * httpExchange, which makes one connection per call and reports a failed exchange as status 0. The
 * usual path is addAccount, login, registerDevice and then SignalingClient::authenticate, each
 * step needing what the earlier ones answered. SignalingClient reads on its own thread, and mutex_
 * guards the inbox, nonce and close state it shares with the test's thread.
 */
#include "tests/relay/relay_test_support.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "common/protocol/base64.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/signed_statements.hpp"
#include "relay/store/sqlite_relay_store.hpp"

namespace quorvex::relay::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// is written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace

// The input is an argument of printf's '%s\n', so a percent sign in it stays text, and the program
// reads it with a newline added. The arguments are not quoted as a whole: the shell has to split
// them into words. Error output is merged into out.
CliRun runRelayCli(const std::string& arguments, const std::string& input) {
  const std::string command =
      "printf '%s\\n' " + shellQuote(input) + " | " + shellQuote(QUORVEX_RELAY_EXE) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  CliRun run;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  // A pipeline's status is that of its last command, here the relay and not printf. If no normal
  // exit happened, the result is -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

namespace {

HttpAnswer httpExchange(const std::string& sourceAddress, std::uint16_t port, const std::string& method,
                        const std::string& target, const std::string& body, const std::string& bearer,
                        const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  HttpAnswer answer;  // status 0: no answer came
  stream.socket().open(tcp::v4(), ec);
  // Port 0 lets the system choose the local port; only the address matters, as it is what the
  // relay sees the client come from. The socket must be open before it can be bound, and bound
  // before it connects.
  if (!ec) stream.socket().bind(tcp::endpoint(asio::ip::make_address(sourceAddress), 0), ec);
  if (!ec) stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  // Each step above runs only if the one before it succeeded, so ec still holds the first error.
  if (ec) return answer;
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1");
  // One request per connection, as host and viewer do: the relay lets go of it at once.
  request.keep_alive(false);
  // A body is sent as JSON unless the caller names another type. Without a body no Content-Type is
  // sent, even if the caller passed one, because the loop below leaves it out.
  if (!body.empty()) {
    request.set(http::field::content_type,
                headers.contains("Content-Type") ? headers.at("Content-Type") : "application/json");
  }
  if (!bearer.empty()) request.set(http::field::authorization, "Bearer " + bearer);
  for (const auto& [name, value] : headers) {
    if (name != "Content-Type") request.set(name, value);
  }
  request.body() = body;
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  http::write(stream, request, ec);
  if (ec) return answer;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A response body above 16 MiB ends the read with an error, which the caller sees as status 0.
  parser.body_limit(16 * 1024 * 1024);
  http::read(stream, buffer, parser, ec);
  if (ec) return answer;
  const auto& response = parser.get();
  answer.status = response.result_int();
  answer.body = response.body();
  for (const auto& field : response) {
    std::string name(field.name_string());
    // Lower-case names let callers look up "set-cookie" whatever the spelling on the wire. If a
    // header is repeated, the last one stays in the map. The cast is needed because tolower is
    // undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = std::string(field.value());
  }
  return answer;
}

}  // namespace

HttpAnswer httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const std::string& bearer,
                       const std::map<std::string, std::string>& headers) {
  return httpExchange("127.0.0.1", port, method, target, body, bearer, headers);
}

HttpAnswer httpRequestFrom(const std::string& sourceAddress, std::uint16_t port, const std::string& method,
                           const std::string& target, const std::string& body, const std::string& bearer) {
  return httpExchange(sourceAddress, port, method, target, body, bearer, {});
}

// The key text and the fingerprint both come from the same raw public key. The deviceId and
// accessToken stay empty until registerDevice fills them in.
TestDevice TestDevice::generate(const std::string& role) {
  TestDevice device;
  device.seed = generateEd25519Seed();
  const Bytes publicKey = *ed25519PublicKeyFromSeed(device.seed);
  device.publicKey = publicKeyText(publicKey);
  device.fingerprint = keyFingerprintHex(publicKey);
  device.role = role;
  return device;
}

std::string TestDevice::sign(const std::string& statement) const {
  return signatureText(*ed25519Sign(seed, statement));
}

// The signature covers the account, platform, role, fingerprint and timestamp. The device name and
// the versions are outside it, so changing those does not call for a new signature.
Json TestDevice::registrationBody(const std::string& accountId, std::int64_t timestamp,
                                  const std::string& name) const {
  return Json{{"deviceName", name},
              {"platform", platform},
              {"role", role},
              {"ed25519PublicKey", publicKey},
              {"timestamp", timestamp},
              {"signature", sign(registrationStatement(accountId, platform, role, fingerprint, timestamp))},
              {"osVersion", osVersion},
              {"appVersion", "1.1.0"}};
}

// Connects and completes the handshake on the caller's thread, throwing on failure, before a
// second thread exists.
SignalingClient::SignalingClient(std::uint16_t port, const std::string& sourceAddress) : ws_(io_) {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(sourceAddress), 0));
  beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws_.handshake("127.0.0.1", "/ws/remote");
  // The first read must be queued before the thread starts: io_.run() returns as soon as it has no
  // work.
  readLoop();
  thread_ = std::thread([this] { io_.run(); });
}

// The close is posted because the stream belongs to the io thread. It ends the pending read with
// an error, readLoop then queues no other, run() returns and the join can finish.
SignalingClient::~SignalingClient() {
  asio::post(io_, [this] { beast::get_lowest_layer(ws_).close(); });
  thread_.join();
}

// Keeps one read outstanding: the handler stores the frame and starts the next read, until an
// error ends the chain.
void SignalingClient::readLoop() {
  ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
    std::lock_guard lock(mutex_);
    if (ec) {
      closed_ = true;
      // The code is nonzero only if a close frame came, so a connection that simply dropped leaves
      // closeCode_ empty.
      if (ws_.reason().code != 0) closeCode_ = static_cast<std::uint16_t>(ws_.reason().code);
      changed_.notify_all();
      return;
    }
    // With exceptions off, text that is not JSON becomes a discarded value and is still queued.
    // Hence the is_object() checks here and in nextOfType before value(), which throws on anything
    // but an object.
    inbox_.push_back(Json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false));
    if (inbox_.back().is_object() && inbox_.back().value("type", "") == "hello_challenge") {
      // The nonce is copied out while the challenge stays in the inbox, so authenticate works
      // whether or not a test has already read that message.
      nonce_ = inbox_.back().value("nonce", "");
    }
    // async_read appends to the buffer, so without this the next frame would be parsed together
    // with this one.
    buffer_.consume(buffer_.size());
    changed_.notify_all();
    readLoop();
  });
}

// The write runs on the io thread, where the reads run too, so the stream is never used by two
// threads at once. Waiting for it keeps payload and done alive while the posted lambda refers to
// them.
void SignalingClient::sendRaw(const std::string& payload, bool binary) {
  std::promise<void> done;
  asio::post(io_, [&] {
    // The setting stays on the stream, so it is given for every message; otherwise a text frame
    // after a binary one would go out as binary.
    ws_.binary(binary);
    beast::error_code ec;
    ws_.write(asio::buffer(payload), ec);
    done.set_value();
  });
  done.get_future().wait();
}

void SignalingClient::send(const Json& message) { sendRaw(message.dump()); }

std::optional<Json> SignalingClient::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return !inbox_.empty() || closed_; });
  // Tests the inbox and not closed_, so messages that came before the close can still be read
  // after it.
  if (inbox_.empty()) return std::nullopt;
  Json message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

std::optional<Json> SignalingClient::nextOfType(const std::string& type, std::chrono::milliseconds timeout) {
  // One deadline covers all skipped messages: with 3 s allowed and 1 s spent on the first, the
  // next wait gets 2 s. Messages of other types are taken off the inbox and lost to later calls.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = next(left);
    if (!message) return std::nullopt;
    if (message->is_object() && message->value("type", "") == type) return message;
  }
}

std::optional<std::uint16_t> SignalingClient::closeCode(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return closed_; });
  return closeCode_;
}

bool SignalingClient::waitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return closed_; });
}

std::optional<Json> SignalingClient::authenticate(const std::string& accessToken, const TestDevice& device) {
  std::string nonce;
  {
    // The lock must be released before send(): that waits for the io thread, and the read handler
    // running there may itself be waiting for mutex_.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 3s, [this] { return !nonce_.empty() || closed_; });
    nonce = nonce_;
  }
  if (nonce.empty()) return std::nullopt;
  const std::int64_t timestamp = unixSecondsNow();
  // The timestamp sent has to be the one that was signed, so both use the same variable. The
  // signature covers the nonce, device id and timestamp, while the access token travels beside it.
  send(Json{{"type", "auth"},
            {"accessToken", accessToken},
            {"deviceId", device.deviceId},
            {"timestamp", timestamp},
            {"signature", device.sign(wsAuthStatement(nonce, device.deviceId, timestamp))}});
  return nextOfType("auth_ok");
}

// Host, port and database path are set here whatever the caller passed. Port 0 asks the system for
// a free one, so tests must use port() to learn it.
RelayFixture::RelayFixture(RelaySettings settings, StoreWrapper wrapStore)
    : settings_(std::move(settings)), wrapStore_(std::move(wrapStore)) {
  databasePath_ = dir_ / "relay.db";
  settings_.listenHost = "127.0.0.1";
  settings_.listenPort = 0;
  settings_.databasePath = databasePath_;
  start();
}

void RelayFixture::start() {
  auto store = SqliteRelayStore::open(databasePath_);
  if (!store) throw std::runtime_error(store.error().description);
  // Shared ownership lets a wrapper hold the real store behind the one it returns. The wrapper
  // runs at every start, so a restarted relay is wrapped again.
  std::shared_ptr<RelayStore> shared(std::move(store).value());
  if (wrapStore_) shared = wrapStore_(std::move(shared));
  auto server = RelayServer::start(settings_, std::move(shared));
  if (!server) throw std::runtime_error(server.error().description);
  server_ = std::move(server).value();
}

void RelayFixture::restart(RelaySettings settings) {
  server_->stop();
  // The old server is stopped and released before start() opens the same database file for the new
  // one.
  server_.reset();
  settings_ = std::move(settings);
  settings_.listenHost = "127.0.0.1";
  settings_.listenPort = 0;
  settings_.databasePath = databasePath_;
  start();
}

// Stops the relay before any member goes. server_ is declared last and so is destroyed first,
// while the folder with its database still exists.
RelayFixture::~RelayFixture() { server_->stop(); }

// The command runs as a separate process on the database the relay already has open. The id is the
// output up to the first tab; with no tab, the whole output is returned.
std::string RelayFixture::addAccount(const std::string& email, const std::string& password) {
  const CliRun run = runRelayCli("account add --email " + email + " --db " + databasePath_.string(), password);
  EXPECT_EQ(run.exitCode, 0) << "account add failed: " << run.out;
  return run.out.substr(0, run.out.find('\t'));
}

std::string RelayFixture::login(const std::string& email, const std::string& password) {
  const HttpAnswer answer = post("/v1/remote/auth/reviewer-login", Json{{"email", email}, {"password", password}});
  EXPECT_EQ(answer.status, 200u) << "reviewer login failed: " << answer.body;
  return answer.json().value("accessToken", "");
}

// A failed ASSERT leaves only this function: the caller goes on with the device's id and token
// unfilled. On success both are set, ready for SignalingClient::authenticate.
void RelayFixture::registerDevice(const std::string& token, const std::string& accountId, TestDevice& device,
                                  const std::string& name) {
  const HttpAnswer answer =
      post("/v1/remote/devices/register", device.registrationBody(accountId, unixSecondsNow(), name), token);
  ASSERT_EQ(answer.status, 200u) << "registration failed: " << answer.body;
  device.deviceId = answer.json()["device"]["deviceId"];
  device.accessToken = answer.json().value("deviceAccessToken", "");
}

HttpAnswer RelayFixture::get(const std::string& target, const std::string& bearer) const {
  return httpRequest(port(), "GET", target, "", bearer);
}

HttpAnswer RelayFixture::post(const std::string& target, const Json& body, const std::string& bearer) const {
  return httpRequest(port(), "POST", target, body.dump(), bearer);
}

HttpAnswer RelayFixture::del(const std::string& target, const std::string& bearer) const {
  return httpRequest(port(), "DELETE", target, "", bearer);
}

// Everything but letters and digits is escaped, so a space becomes %20 and a plus %2B. Only values
// are escaped; field names are written as they are.
std::string formEncode(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += name + '=';
    for (unsigned char c : value) {
      if (std::isalnum(c)) {
        out.push_back(static_cast<char>(c));
      } else {
        // Room for the percent sign, two hex digits and the terminating zero.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += escaped;
      }
    }
  }
  return out;
}

// The hidden CSRF field of a served form.
std::string csrfFieldOf(const std::string& html) { return formFieldOf(html, "csrf"); }

std::string cookieOf(const HttpAnswer& answer) {
  const auto found = answer.headers.find("set-cookie");
  // Drops the attributes: "a=1; Path=/" gives "a=1". An answer without a cookie gives an empty
  // string, for which postForm sends no Cookie header.
  return found == answer.headers.end() ? std::string() : found->second.substr(0, found->second.find(';'));
}

HttpAnswer postForm(const RelayFixture& relay, const std::string& path, const std::map<std::string, std::string>& form,
                    const std::string& cookie) {
  std::map<std::string, std::string> headers{{"Content-Type", "application/x-www-form-urlencoded"}};
  if (!cookie.empty()) headers["Cookie"] = cookie;
  return httpRequest(relay.port(), "POST", path, formEncode(form), "", headers);
}

// Finds the field only where value directly follows name, both in double quotes, as in name="csrf"
// value="abc". The text is returned as it stands in the page, with no HTML entities decoded.
std::string formFieldOf(const std::string& html, const std::string& name) {
  const std::string marker = "name=\"" + name + "\" value=\"";
  const auto start = html.find(marker);
  if (start == std::string::npos) return {};
  const auto valueStart = start + marker.size();
  return html.substr(valueStart, html.find('"', valueStart) - valueStart);
}

HttpAnswer showApprovalRequest(const RelayFixture& relay, const std::string& shortCode, const std::string& email,
                               const std::string& password) {
  // The page is fetched first because the post needs its hidden CSRF field and its cookie, both
  // taken from the same answer.
  const HttpAnswer page = relay.get("/approve");
  return postForm(relay, "/approve",
                  {{"shortCode", shortCode}, {"email", email}, {"password", password}, {"csrf", csrfFieldOf(page.body)}},
                  cookieOf(page));
}

unsigned approveOnPage(const RelayFixture& relay, const std::string& shortCode, const std::string& email,
                       const std::string& password) {
  const HttpAnswer named = showApprovalRequest(relay, shortCode, email, password);
  // A refused first step ends here, and its own status is what the caller gets.
  if (named.status != 200) return named.status;
  // The second post carries no e-mail or password: the confirmToken from the first answer takes
  // their place. The CSRF field and cookie are again a pair from one page.
  return postForm(relay, "/approve",
                  {{"shortCode", formFieldOf(named.body, "shortCode")},
                   {"confirmToken", formFieldOf(named.body, "confirmToken")},
                   {"confirm", "yes"},
                   {"csrf", csrfFieldOf(named.body)}},
                  cookieOf(named))
      .status;
}

SignedInAccount::SignedInAccount(RelayFixture& relay, const std::string& email) {
  // The three key pairs already exist, made by the member initialisers. Each registration below
  // then fills in that device's id and its own token.
  accountId = relay.addAccount(email, "correct horse");
  token = relay.login(email, "correct horse");
  relay.registerDevice(token, accountId, viewer, "Laptop");
  relay.registerDevice(token, accountId, host, "Office Mac");
  // The phone is a second sign-in: a viewer's token adds no viewer.
  relay.registerDevice(relay.login(email, "correct horse"), accountId, phone, "Phone");
}

}  // namespace quorvex::relay::testing
