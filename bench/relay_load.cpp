// Load figures for QuorvexRelay: how many authenticated signaling sockets a relay holds and
// at what memory, and how long routed messages take under a steady rate; first for one relay
// on SQLite, then for two relays sharing a throwaway PostgreSQL and Redis on loopback, with
// every host on one relay and every viewer on the other, so each message crosses the bus.
//
//   relay_load [--sockets N] [--pairs P] [--rate MSG_PER_S] [--seconds S] [--single-only 1]
//
// It prepares a database (accounts of one host and one viewer each, tokens, devices and
// approved grants written straight into the store), starts the real QuorvexRelay on it as
// child processes, opens the sockets from this process (spread over many 127.x source
// addresses, as many clients would be), and prints its figures.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/signed_statements.hpp"
#include "relay/relay_settings.hpp"
#include "relay/security/password_hasher.hpp"
#include "relay/security/secret_tokens.hpp"
#include "relay/store/postgres_relay_store.hpp"
#include "relay/store/sqlite_relay_store.hpp"
#include "tests/fixtures/postgres_cluster.hpp"
#include "tests/fixtures/redis_server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace quorvex;
using namespace quorvex::relay;

struct Options {
  int sockets = 10'000;
  int pairs = 100;
  int rate = 1'000;
  int seconds = 10;
  bool singleOnly = false;
};

// One simulated endpoint, filled by prepareDatabase and then only read by its BenchClient. The
// seed yields both the public key registered in the store and the signature that answers the
// relay's challenge, and peerId is the other device of the same account.
struct Device {
  Bytes seed;
  std::string deviceId;
  std::string token;
  std::string grantToken;  // viewers of the latency pairs
  std::string peerId;
  bool host = false;
};

// Monotonic time with an arbitrary origin. Stamps can be compared because the sending and
// receiving clients live in this one process.
std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

long rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line looks like "VmRSS:   12345 kB". Cutting the 6-character label leaves the padded
    // number, and stol skips the blanks and stops at the unit. A process that is gone has no such
    // line and yields -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Accounts of one host and one viewer each, written directly: the bench measures the relay's
// sockets and routing, not its sign-up path.
std::vector<Device> prepareDatabase(RelayStore& store, const Options& options) {
  // Hashed once and shared by all accounts, since the clients authenticate with tokens and
  // signatures and never send a password.
  const std::string passwordHash = *PasswordHasher::hash("bench password");
  const std::int64_t now = unixSecondsNow();
  std::vector<Device> devices;
  // Each round makes one account with a host and a viewer, and i advances by two sockets. With 5
  // sockets, i takes 0, 2 and 4: three accounts, and the last viewer is left out below so that
  // exactly 5 devices are returned.
  for (int i = 0; i + 1 < options.sockets + 1; i += 2) {
    auto account = store.createAccount("bench" + std::to_string(i) + "@example.com", "Bench", passwordHash, now);
    // The store receives the hash alone; the plain token stays in the Device for the auth message.
    // Host and viewer of an account share it, and it expires after 86,400 seconds, one day, well
    // beyond a run.
    const std::string token = secret_tokens::newAccessToken();
    store.storeAccessToken(AccessTokenRecord{secret_tokens::hashSecret(token), account.value().accountId,
                                             TokenScope::Account, "", now, now + 86'400});
    Device host{generateEd25519Seed(), "", token, "", "", true};
    Device viewer{generateEd25519Seed(), "", token, "", "", false};
    for (Device* device : {&host, &viewer}) {
      DeviceRecord record;
      record.accountId = account.value().accountId;
      record.role = device->host ? "host" : "viewer";
      record.platform = "macos";
      record.deviceName = "bench";
      const Bytes publicKey = *ed25519PublicKeyFromSeed(device->seed);
      record.publicKey = publicKeyText(publicKey);
      record.keyFingerprint = keyFingerprintHex(publicKey);
      record.createdAt = now;
      device->deviceId = store.registerDevice(record).value().deviceId;
    }
    // Set only now because the ids come from registerDevice, so both devices must be registered
    // before either can name the other.
    host.peerId = viewer.deviceId;
    viewer.peerId = host.deviceId;
    // i / 2 is the account's index, so the first options.pairs accounts get a grant: with 100
    // pairs, i from 0 to 198. A non-empty grantToken is later what marks a viewer as a sender in
    // measure.
    if (i / 2 < options.pairs) {
      ApprovalRecord request;
      request.requestId = "req_bench" + std::to_string(i);
      request.accountId = account.value().accountId;
      request.viewerDeviceId = viewer.deviceId;
      request.hostDeviceId = host.deviceId;
      request.expiresAt = now + 600;
      // The request and its approval are matched by the hash of the same short code within the
      // account. Each account has a single request here, so one fixed code can serve them all.
      store.createApprovalRequest(request, secret_tokens::hashSecret("123456"));
      viewer.grantToken = secret_tokens::newGrantToken();
      store.approveByShortCode(account.value().accountId, secret_tokens::hashSecret("123456"), Approver{},
                               ApprovalDecision{"grant_bench" + std::to_string(i),
                                                secret_tokens::hashSecret(viewer.grantToken), "", 3600},
                               now);
    }
    devices.push_back(std::move(host));
    if (static_cast<int>(devices.size()) < options.sockets) devices.push_back(std::move(viewer));
  }
  return devices;
}

// The counters are atomic because the client thread raises them while measure polls them from the
// main thread.
struct Stats {
  std::atomic<int> authenticated{0};
  std::atomic<int> failed{0};
  std::atomic<int> offersDelivered{0};
  std::vector<double> latenciesMs;  // touched only on the client thread
};

// One signaling socket. It connects, upgrades to WebSocket, then reads in a loop and answers the
// relay's challenge by itself; measure only calls start and send. Each pending operation holds a
// shared_ptr to the client, while the Device and Stats are plain references that must outlive it.
// Handlers run on the stream's strand, so queue_ and buffer_ need no lock.
class BenchClient : public std::enable_shared_from_this<BenchClient> {
 public:
  BenchClient(asio::io_context& io, const Device& device, Stats& stats)
      : ws_(asio::make_strand(io)), device_(device), stats_(stats) {}

  // From `source`, one of many loopback addresses: the relay caps connections per address.
  void start(const tcp::endpoint& endpoint, const asio::ip::address& source) {
    ws_.read_message_max(1 << 20);
    auto& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code bound;
    // The socket is opened and bound by hand so that the connection leaves from the chosen source
    // address; port 0 lets the system pick the port. A failure here is counted like a failed
    // connect, so the waits in measure still add up.
    socket.open(tcp::v4(), bound);
    if (!bound) socket.bind(tcp::endpoint(source, 0), bound);
    if (bound) return fail();
    beast::get_lowest_layer(ws_).async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail();
      self->ws_.async_handshake("127.0.0.1", "/ws/remote", [self](beast::error_code ec2) {
        if (ec2) return self->fail();
        self->read();
      });
    });
  }

  // May be called from any thread, since the queue is only touched on the strand. A size of 1
  // after the push means no write was running, so one is started; otherwise the running chain
  // reaches this text in its turn. A WebSocket stream allows one write at a time.
  void send(std::string text) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->writeNext();
    });
  }

  const Device& device() const { return device_; }

 private:
  void fail() { stats_.failed++; }

  // Rearms itself after each message, so one read is outstanding at a time. The buffer is emptied
  // after handling because the next read appends to it. An error ends the loop and lets go of the
  // reference that kept the client alive.
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->onMessage(Json::parse(beast::buffers_to_string(self->buffer_.data()), nullptr, false));
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void onMessage(const Json& message) {
    const std::string type = message.value("type", "");
    if (type == "hello_challenge") {
      // The same timestamp goes into the signed statement and into the message, because the relay
      // needs the signed value to check the signature.
      const std::int64_t timestamp = unixSecondsNow();
      const std::string statement = wsAuthStatement(message.value("nonce", ""), device_.deviceId, timestamp);
      send(Json{{"type", "auth"},
                {"accessToken", device_.token},
                {"deviceId", device_.deviceId},
                {"timestamp", timestamp},
                {"signature", signatureText(*ed25519Sign(device_.seed, statement))}}
               .dump());
    } else if (type == "auth_ok") {
      stats_.authenticated++;
    } else if (type == "rtc_offer") {
      stats_.offersDelivered++;
    } else if (type == "rtc_ice") {
      // The sender puts its nowNanos() as the last word of the candidate text, so everything after
      // the final space is the send time. A stamp of 5,000,000 read at 7,500,000 gives 2.5 ms.
      const std::string candidate = message["candidate"].value("candidate", "");
      const std::int64_t sentAt = std::stoll(candidate.substr(candidate.rfind(' ') + 1));
      stats_.latenciesMs.push_back(static_cast<double>(nowNanos() - sentAt) / 1e6);
    }
  }

  // Needs a non-empty queue. The text stays at the front until the write completes, because the
  // buffer points into it; pushing to the back of a deque leaves that element in place.
  void writeNext() {
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->writeNext();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  const Device& device_;
  Stats& stats_;
};

// Starts the relay on a port chosen by the system and returns once it has printed its first line,
// from which the port is read. Returning therefore means the relay has announced itself, and main
// also uses this to time start-up.
pid_t startRelay(const std::string& executable, const std::vector<std::string>& arguments, std::uint16_t& port) {
  std::vector<std::string> all{executable, "serve", "--listen", "127.0.0.1:0"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in `all`, which must not change until execv has used them.
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    execv(executable.c_str(), argv.data());
    // Reached only if execv fails. _exit leaves the stdio buffers copied from the parent
    // unflushed, so nothing is printed twice; the parent then sees the pipe end without a banner.
    _exit(127);
  }
  // The parent's copy of the write end has to go, or the read below would never see end of file if
  // the child died before printing a line.
  close(output[1]);
  std::string banner;
  char c;
  while (banner.find('\n') == std::string::npos && read(output[0], &c, 1) == 1) banner.push_back(c);
  const auto colon = banner.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("relay did not start: " + banner);
  port = static_cast<std::uint16_t>(std::stoi(banner.substr(colon + 1)));
  return child;
}

// Polls every 20 ms, so times taken around it can be that much too long. The condition is checked
// before the deadline, and false means time ran out.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}


// One measurement: hosts connect to `hostRelay`, viewers to `viewerRelay` (the same relay, or
// two sharing a bus); `relays` are the processes whose memory counts.
void measure(const char* label, const std::vector<Device>& devices, std::uint16_t hostRelay, std::uint16_t viewerRelay,
             const std::vector<pid_t>& relays, const Options& options) {
  std::printf("\n== %s ==\n", label);
  const auto totalRss = [&] {
    long sum = 0;
    for (pid_t relay : relays) sum += rssKiB(relay);
    return sum;
  };
  // Taken before any client connects, as the baseline for the figure with all sockets open.
  const long idleRss = totalRss();
  const auto loopback = asio::ip::make_address("127.0.0.1");

  asio::io_context io;
  // Without the guard, run() would return at once, as no work has been queued when the thread
  // starts. One thread runs all handlers, which is what lets latenciesMs do without a lock.
  auto work = asio::make_work_guard(io);
  std::thread clientThread([&io] { io.run(); });
  Stats stats;
  std::vector<std::shared_ptr<BenchClient>> clients;
  const auto connectStart = Clock::now();
  constexpr int kConnectBatch = 500;  // stays under the listen backlog
  constexpr unsigned kSourceAddresses = 250;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::uint16_t port = devices[i].host ? hostRelay : viewerRelay;
    const auto source = asio::ip::make_address_v4(0x7F000000u | ((1u + static_cast<unsigned>(i) % kSourceAddresses) << 8) | 1u);
    clients.push_back(std::make_shared<BenchClient>(io, devices[i], stats));
    clients.back()->start(tcp::endpoint(loopback, port), source);
    if ((i + 1) % kConnectBatch == 0) {
      // Waits until the whole batch has been authenticated or has failed before opening more, so
      // at most one batch of connects is normally pending.
      waitFor([&] { return stats.authenticated + stats.failed >= static_cast<int>(i + 1); }, std::chrono::seconds(30));
    }
  }
  const bool allIn = waitFor([&] { return stats.authenticated + stats.failed >= static_cast<int>(devices.size()); },
                             std::chrono::seconds(60));
  const double connectSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long loadedRss = totalRss();
  std::printf("sockets: %d authenticated, %d failed%s in %.2f s\n", stats.authenticated.load(), stats.failed.load(),
              allIn ? "" : " (timed out)", connectSeconds);
  std::printf("relay RSS (all relays): %.1f MiB idle, %.1f MiB with the sockets (goal: under 1024 MiB a relay)\n",
              idleRss / 1024.0, loadedRss / 1024.0);
  // Latency: each pair's viewer spends its grant on an offer, then sends candidates to its
  // host at the overall rate; the host side notes when each arrives.
  std::vector<BenchClient*> senders;
  for (const auto& client : clients) {
    // Hosts and viewers beyond the latency pairs have no grant token and stay connected but idle.
    // The raw pointers hold because `clients` keeps its elements until measure returns.
    if (!client->device().grantToken.empty()) senders.push_back(client.get());
  }
  for (BenchClient* viewer : senders) {
    viewer->send(Json{{"type", "rtc_offer"},
                      {"targetHostId", viewer->device().peerId},
                      {"grantToken", viewer->device().grantToken},
                      {"sessionId", "sess_" + viewer->device().deviceId},
                      {"dtlsSignature", "bench"},
                      {"sdp", {{"type", "offer"}, {"sdp", "v=0\r\n"}}}}
                     .dump());
  }
  // Candidates reuse the session id of the offer, so the offers are given time to arrive before
  // routing is measured. With no senders this is true at once.
  waitFor([&] { return stats.offersDelivered >= static_cast<int>(senders.size()); }, std::chrono::seconds(30));
  std::printf("offers delivered: %d of %zu\n", stats.offersDelivered.load(), senders.size());

  // At 1,000 messages a second the interval is 1,000,000 ns, and 10 seconds make 10,000 messages.
  // They go round the senders in turn, so with 100 pairs each viewer sends 10 a second.
  const auto interval = std::chrono::nanoseconds(1'000'000'000LL / std::max(1, options.rate));
  const long total = static_cast<long>(options.rate) * options.seconds;
  auto next = Clock::now();
  for (long n = 0; n < total && !senders.empty(); ++n) {
    BenchClient* viewer = senders[static_cast<std::size_t>(n) % senders.size()];
    // The stamp is taken before the message is queued, so the latency covers this client's queue,
    // both sockets and the relay, and also the bus when there are two relays.
    viewer->send(Json{{"type", "rtc_ice"},
                      {"targetDeviceId", viewer->device().peerId},
                      {"sessionId", "sess_" + viewer->device().deviceId},
                      {"candidate", {{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host " + std::to_string(nowNanos())},
                                     {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}}
                     .dump());
    // Deadlines are laid out from the start rather than from each send. A late round is followed
    // by shorter sleeps, which keeps the overall rate instead of letting delays add up.
    next += interval;
    std::this_thread::sleep_until(next);
  }
  // Gives the last messages time to arrive; whatever is still under way after this second is
  // missing from the delivered count.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<double> latencies;
  {
    std::promise<void> copied;
    // The vector belongs to the client thread, so it is copied there. Waiting on the promise keeps
    // both captured locals alive until the copy is done.
    asio::post(io, [&] {
      latencies = stats.latenciesMs;
      copied.set_value();
    });
    copied.get_future().wait();
  }
  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&](double p) {
    // Picks an element of the sorted list by position, without interpolation: for 10,000 samples
    // p50 is index 5000, and for 10 samples p99 is index 9, the largest. The min keeps the index
    // in range, and an empty list gives 0.
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
  };
  std::printf("routing at %d msg/s over %zu sessions: %zu of %ld delivered, p50 %.3f ms, p99 %.3f ms, max %.3f ms "
              "(goal: p99 under 5 ms)\n",
              options.rate, senders.size(), latencies.size(), total, percentile(0.50), percentile(0.99),
              latencies.empty() ? 0.0 : latencies.back());
  std::printf("relay RSS after routing: %.1f MiB\n", totalRss() / 1024.0);

  // Reads are still pending on the open sockets, so releasing the guard is not enough and stop()
  // makes run() return. The join must come before the clients and stats are destroyed.
  work.reset();
  io.stop();
  clientThread.join();
}

void stopRelay(pid_t relay) {
  kill(relay, SIGTERM);
  // Waiting for the exit, not just signalling, means the relay has finished with its database
  // before main goes on to the next run or deletes the directory.
  waitpid(relay, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--sockets") options.sockets = value;
    if (name == "--pairs") options.pairs = value;
    if (name == "--rate") options.rate = value;
    if (name == "--seconds") options.seconds = value;
    if (name == "--single-only") options.singleOnly = value != 0;
  }
  // At least 2 sockets give one host and one viewer. The pair limit comes last because it depends
  // on the clamped socket count: 5 sockets allow 2 pairs, since the fifth device is a host without
  // a viewer.
  options.sockets = std::clamp(options.sockets, 2, 20'000);
  options.seconds = std::clamp(options.seconds, 1, 120);
  options.rate = std::clamp(options.rate, 1, 20'000);
  options.pairs = std::min(options.pairs, options.sockets / 2);

  // The process id keeps runs that overlap apart, each with its own databases.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("relay_load_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::uint16_t port = 0;
  {
    // Start-up on an empty database, the case of a first run.
    const auto started = Clock::now();
    const pid_t fresh = startRelay(QUORVEX_RELAY_EXE, {"--db", (dir / "fresh" / "relay.db").string()}, port);
    std::printf("serve on an empty database: listening after %.0f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    stopRelay(fresh);
  }

  {
    std::cout << "preparing " << options.sockets << " devices in SQLite..." << std::endl;
    auto store = SqliteRelayStore::open(dir / "relay.db");
    if (!store) throw std::runtime_error(store.error().description);
    const std::vector<Device> devices = prepareDatabase(*store.value(), options);
    // Closes the bench's own store before the relay opens the same file, so the two do not hold it
    // at once.
    store.value().reset();
    const pid_t relay = startRelay(QUORVEX_RELAY_EXE, {"--db", (dir / "relay.db").string()}, port);
    measure("one relay (SQLite, local routing)", devices, port, port, {relay}, options);
    stopRelay(relay);
  }

  if (!options.singleOnly) {
    // The cluster and the bus are declared outside the inner block, so they outlive both relays,
    // which are stopped at its end.
    auto cluster = quorvex::testing::sharedPostgresCluster();
    if (!cluster) throw std::runtime_error(cluster.error().description);
    auto database = cluster.value()->createDatabase();
    if (!database) throw std::runtime_error(database.error().description);
    auto bus = quorvex::testing::RedisServer::start();
    if (!bus) throw std::runtime_error(bus.error().description);
    std::cout << "\npreparing " << options.sockets << " devices in PostgreSQL..." << std::endl;
    {
      auto store = PostgresRelayStore::open(database.value(), 1);
      if (!store) throw std::runtime_error(store.error().description);
      const std::vector<Device> devices = prepareDatabase(*store.value(), options);
      store.value().reset();
      const auto secretFile = dir / "relay-secret";
      std::ofstream(secretFile) << "YmGeO0hsk0NbajJ8LQNoqiAlLPHdH7YuiY1tOF9usX7tUYVgHUN=\n";
      // Both relays get the same arguments and so share database, bus and secret. Each still
      // listens on its own port, as startRelay asks the system for one.
      const std::vector<std::string> shared{"--db", database.value(), "--bus", bus.value()->url(), "--secret-file",
                                            secretFile.string()};
      std::uint16_t hostPort = 0;
      std::uint16_t viewerPort = 0;
      const pid_t relayA = startRelay(QUORVEX_RELAY_EXE, shared, hostPort);
      const pid_t relayB = startRelay(QUORVEX_RELAY_EXE, shared, viewerPort);
      measure("two relays (PostgreSQL + Redis bus): hosts on A, viewers on B", devices, hostPort, viewerPort,
              {relayA, relayB}, options);
      stopRelay(relayA);
      stopRelay(relayB);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
