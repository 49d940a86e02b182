#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "relay/relay_settings.hpp"
#include "relay/security/descriptor_budget.hpp"
#include "tests/fixtures/wait.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

constexpr const char* kEmail = "ada@example.com";
constexpr const char* kPassword = "correct horse";

using Clock = std::chrono::steady_clock;

using quorvex::testing::eventually;

HttpAnswer loginFrom(const RelayFixture& relay, const std::string& address, const std::string& email,
                     const std::string& password) {
  return httpRequestFrom(address, relay.port(), "POST", "/v1/remote/auth/reviewer-login",
                         Json{{"email", email}, {"password", password}}.dump());
}

TEST(RelayAbuse, HealthChecksStayFastWhileFailedLoginsFloodIn) {
  RelayFixture relay;
  relay.addAccount(kEmail, kPassword);

  // Eight addresses try passwords for many e-mails, each well within its own limits, for a
  // few seconds: every attempt costs the relay a full password hash.
  std::atomic<bool> stop{false};
  // Counts attempts that got some HTTP answer, whatever its status; a refused or dropped
  // connection (status 0) is left out. Its ceiling is 8 clients x 10 attempts = 80.
  std::atomic<int> answered{0};
  std::vector<std::thread> guessers;
  for (int client = 0; client < 8; ++client) {
    guessers.emplace_back([&, client] {
      const std::string address = "127.0.0." + std::to_string(2 + client);
      for (int attempt = 0; attempt < 10 && !stop; ++attempt) {
        const std::string email = "user" + std::to_string(attempt) + "@example.com";
        if (loginFrom(relay, address, email, "wrong password").status != 0) answered++;
      }
    });
  }
  // Probing starts only after two answers, so the latencies below are taken while password hashing
  // is under way and not before the threads have connected.
  ASSERT_TRUE(eventually([&] { return answered >= 2; }, 10s)) << "the flood never got going";

  std::vector<double> latenciesMs;
  for (int probe = 0; probe < 20; ++probe) {
    const auto started = Clock::now();
    const HttpAnswer health = relay.get("/healthz");
    latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    EXPECT_EQ(health.status, 200u);
    std::this_thread::sleep_for(50ms);
  }
  // Read before `stop` is set, because attempts still in flight go on counting afterwards. Only
  // the value at the end of the probes tells whether the flood outlasted them.
  const int answeredWhileProbing = answered;
  stop = true;
  // The threads hold references to `relay`, `stop` and `answered` on this stack frame, so they
  // must end before it does.
  for (auto& guesser : guessers) guesser.join();

  std::sort(latenciesMs.begin(), latenciesMs.end());
  // With 20 sorted samples this is index 10, the upper of the two middle values. The median is
  // held to a tight bound, while the slowest probe gets a wide one so that a single scheduling
  // hiccup does not fail the test.
  const double median = latenciesMs[latenciesMs.size() / 2];
  const double slowest = latenciesMs.back();
  EXPECT_LT(median, 100.0) << "/healthz waited behind password hashes (slowest " << slowest << " ms)";
  EXPECT_LT(slowest, 1000.0) << "/healthz waited behind password hashes";
  // Reaching 80 would mean that all the attempts had been answered by the end of the probes, so
  // some probes may have met an idle relay.
  EXPECT_LT(answeredWhileProbing, 80) << "the flood ended before the probes; the test measured nothing";
  EXPECT_EQ(relay.post("/v1/remote/auth/reviewer-login", Json{{"email", kEmail}, {"password", kPassword}}).status, 200u)
      << "the owner could not sign in after the flood";
}

TEST(RelayAbuse, TheOwnerSignsInWhileOthersGuessTheirPassword) {
  RelaySettings settings;
  // Waits far longer than sixteen password checks take on a busy machine.
  settings.signInBackoff = SignInBackoffRule{3, std::chrono::seconds(1800), std::chrono::seconds(3600)};
  // The rule is handed over at construction, so it applies from the first request.
  RelayFixture relay(settings);
  relay.addAccount(kEmail, kPassword);

  // Four addresses guess four times each: more wrong passwords than any account lock allows.
  for (int client = 0; client < 4; ++client) {
    const std::string address = "127.0.0." + std::to_string(2 + client);
    for (int attempt = 0; attempt < 4; ++attempt) {
      EXPECT_EQ(loginFrom(relay, address, kEmail, "guess " + std::to_string(attempt)).status, 401u);
    }
  }
  // A guessing address is slowed down, even when it finally has the right password...
  const HttpAnswer held = loginFrom(relay, "127.0.0.2", kEmail, kPassword);
  // The password is correct here, so a 429 shows that the hold on the address outweighs the
  // credentials.
  EXPECT_EQ(held.status, 429u) << held.body;
  EXPECT_TRUE(held.headers.contains("retry-after"));
  // ...while the owner, from an address that did not guess, gets in at once, on every path.
  EXPECT_EQ(loginFrom(relay, "127.0.0.1", kEmail, kPassword).status, 200u) << "the owner was locked out";
  // No request with the code 123456 was created in this test, so 404 is the good outcome: the
  // e-mail and password were accepted and only the code was not found. A held sign-in would give
  // another status.
  EXPECT_EQ(approveOnPage(relay, "123456", kEmail, kPassword), 404u) << "the approval page locked the owner out";
}

TEST(RelayAbuse, ManyAddressesGuessingOneAccountShareOneBudget) {
  RelaySettings settings;
  // This limits the account as a whole, across addresses. Four addresses with two guesses make
  // eight failures, one more than the 7 in the rule, while two per address stay under the
  // per-address limit.
  settings.accountSignInBackoff = SignInBackoffRule{7, std::chrono::seconds(1800), std::chrono::seconds(3600)};
  RelayFixture relay(settings);
  relay.addAccount(kEmail, kPassword);
  ASSERT_EQ(loginFrom(relay, "127.0.0.1", kEmail, kPassword).status, 200u) << "the owner's first sign-in";

  // Four addresses, each far below its own limit, together past the account's.
  for (int client = 0; client < 4; ++client) {
    const std::string address = "127.0.0." + std::to_string(2 + client);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(loginFrom(relay, address, kEmail, "guess " + std::to_string(attempt)).status, 401u);
    }
  }
  const HttpAnswer stranger = loginFrom(relay, "127.0.0.9", kEmail, kPassword);
  EXPECT_EQ(stranger.status, 429u) << "a fresh address went on guessing the account: " << stranger.body;
  EXPECT_EQ(loginFrom(relay, "127.0.0.1", kEmail, kPassword).status, 200u) << "the owner's own address was held";
}

TEST(RelayAbuse, OneAddressCannotHoldEveryConnection) {
  RelayFixture relay;
  // The account and its devices are set up under the default limits; the restart below then brings
  // in the small caps. The same devices sign in afterwards, so their registrations have to outlive
  // the restart.
  SignedInAccount a(relay, kEmail);
  RelaySettings settings;
  settings.maxConnectionsPerAddress = 4;
  settings.maxUnauthenticatedPerAddress = 2;
  relay.restart(settings);
  const std::string crowded = "127.0.0.2";

  // Sockets that have not signed in: two per address.
  std::vector<std::unique_ptr<SignalingClient>> sockets;
  for (int i = 0; i < 2; ++i) {
    sockets.push_back(std::make_unique<SignalingClient>(relay.port(), crowded));
    // The challenge proves that the relay has accepted and counted this socket. Without the wait,
    // the request below could arrive before both places were taken.
    ASSERT_TRUE(sockets.back()->nextOfType("hello_challenge"));
  }
  // Two places are taken by silent sockets, so the cap of 2 unauthenticated connections applies,
  // well before the overall cap of 4.
  EXPECT_EQ(httpRequestFrom(crowded, relay.port(), "GET", "/healthz").status, 0u)
      << "a third unauthenticated connection from one address was served";
  EXPECT_EQ(httpRequestFrom("127.0.0.3", relay.port(), "GET", "/healthz").status, 200u)
      << "another address was turned away";

  // Signed-in sockets free their unauthenticated place, up to the address's overall cap.
  const TestDevice* devices[] = {&a.viewer, &a.host, &a.phone, &a.viewer};
  // Both waiting sockets sign in before another one is opened, since a third connection would be
  // turned away while two are still unauthenticated.
  ASSERT_TRUE(sockets[0]->authenticate(*devices[0]));
  ASSERT_TRUE(sockets[1]->authenticate(*devices[1]));
  // Opens and signs in one socket at a time, so at most one is unauthenticated. The total goes
  // from 2 to 4, exactly the overall cap. The last entry reuses the viewer, so one device holds
  // two sockets.
  for (int i = 2; i < 4; ++i) {
    sockets.push_back(std::make_unique<SignalingClient>(relay.port(), crowded));
    ASSERT_TRUE(sockets.back()->authenticate(*devices[i])) << "socket " << i << " was refused below the caps";
  }
  // All four sockets are signed in by now, so the unauthenticated places are free and the refusal
  // can only come from the overall cap.
  EXPECT_EQ(httpRequestFrom(crowded, relay.port(), "GET", "/healthz").status, 0u)
      << "a fifth connection from one address was served";

  // Destroying the client closes its socket. The relay learns of that asynchronously, hence the
  // repeated tries in the next step instead of a single request.
  sockets.pop_back();
  EXPECT_TRUE(eventually([&] { return httpRequestFrom(crowded, relay.port(), "GET", "/healthz").status == 200u; }))
      << "a closed connection did not give its place back";
}

TEST(RelayAbuse, TheConnectionCapFitsTheDescriptorLimit) {
  struct Case {
    int requested;
    long descriptorLimit;
    int cap;
  };
  // The cases cover a request cut down to the limit less the reserve, a limit with ample room, a
  // small request left as it is, a limit of 10 that still yields one connection, and a limit of -1
  // that leaves the request uncapped.
  for (const Case& c : {Case{15'000, 1'024, 1'024 - static_cast<int>(kReservedDescriptors)},
                        Case{15'000, 1'048'576, 15'000}, Case{500, 1'024, 500}, Case{15'000, 10, 1},
                        Case{15'000, -1, 15'000}}) {
    EXPECT_EQ(connectionCapFor(c.requested, c.descriptorLimit), c.cap)
        << c.requested << " connections under a limit of " << c.descriptorLimit;
  }
  RelayFixture relay;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The relay runs in this process, so the limit read here is the one its sockets count against.
  EXPECT_LE(static_cast<long>(relay.server().connectionCap()), static_cast<long>(limit.rlim_cur) - kReservedDescriptors)
      << "the relay may accept more connections than it has descriptors";
}

// Sends raw bytes and reads until the relay closes the connection.
std::string rawExchange(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string received;
  boost::system::error_code ec;
  // This overload reads until an error occurs, and the peer's close arrives as end of file in
  // `ec`. Passing `ec` keeps that from throwing, so the bytes received so far are returned. The
  // request must make the relay close, or the read blocks.
  boost::asio::read(socket, boost::asio::dynamic_buffer(received), ec);
  return received;
}

TEST(RelayAbuse, HeadAnswersCarryNoBodySoPipelinedRequestsStayInStep) {
  RelayFixture relay;
  for (const char* target : {"/healthz", "/v1/apps/app-51-quorvex/bootstrap", "/approve", "/v1/nothing-here"}) {
    // Both requests go out in one write on one connection. The second asks for `Connection:
    // close`, which ends the read in rawExchange.
    const std::string answer = rawExchange(
        relay.port(), std::string("HEAD ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                          "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const auto headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << target << ": " << answer;
    EXPECT_NE(answer.find("Content-Length: "), std::string::npos) << target;
    // Right after the blank line that ends the HEAD answer's headers, the next 9 characters must
    // be the status line of the GET answer. Body bytes sent for HEAD would stand there instead and
    // a client would misread them as the next answer.
    EXPECT_EQ(answer.compare(headEnd + 4, 9, "HTTP/1.1 "), 0)
        << target << ": the HEAD answer carried a body: " << answer.substr(headEnd + 4, 40);
    // The health body is 11 characters long, so comparing the last 11 shows that the GET answer
    // arrived whole and last.
    EXPECT_EQ(answer.substr(answer.size() - 11), "{\"ok\":true}") << target << ": the next answer went astray";
  }
}

TEST(RelayAbuse, BrowserSignInsCannotBeOpenedWithoutLimit) {
  RelaySettings settings;
  // Three openings per minute and address: n = 0, 1 and 2 pass, n = 3 from the same address gets
  // 429, and n = 4 from another address passes.
  settings.webSessionThrottle = ThrottleRule{3, std::chrono::seconds(60)};
  RelayFixture relay(settings);
  // The letters A, E, I, M and Q have the base64 values 0, 4, 8, 12 and 16, whose two lowest bits
  // are zero as the 43rd character needs (43 x 6 = 258 bits for 256). A different `n` gives a
  // different valid challenge, and `n` must stay within 0 to 4.
  const auto open = [&](const std::string& address, int n) {
    // 43 URL-safe characters of 32 bytes; the last one carries two zero pad bits.
    const std::string challenge = std::string(42, 'A') + "AEIMQ"[n];
    return httpRequestFrom(address, relay.port(), "POST", "/v1/remote/auth/web-session",
                           Json{{"provider", "google"}, {"pollChallenge", challenge}}.dump())
        .status;
  };
  for (int n = 0; n < 3; ++n) EXPECT_EQ(open("127.0.0.2", n), 200u);
  EXPECT_EQ(open("127.0.0.2", 3), 429u) << "one address opened sign-ins without limit";
  EXPECT_EQ(open("127.0.0.3", 4), 200u) << "another address was held back";
}

}  // namespace
}  // namespace quorvex::relay::testing
