/*
 * Sends real HTTP requests to scripted local responders and checks how RelayRestTransport sorts
 * the results. Whatever the relay answers, including a redirect or a gateway error, comes back as
 * a RestAnswer, with an empty body if it was no JSON. A request that is refused beforehand or
 * finds no listener comes back as a RestFailure with its kind. The tests build requests with
 * postTo and wait for the callback through call.
 */
#include "common/relay_client/relay_rest_transport.hpp"

#include <gtest/gtest.h>

#include <QTcpServer>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/scripted_http_responder.hpp"

namespace quorvex::relay_client {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::ScriptedHttpResponder;
using Answer = ScriptedHttpResponder::Answer;

RestOutcome call(RelayRestTransport& transport, RestRequest request) {
  std::optional<RestOutcome> outcome;
  transport.send(std::move(request), [&](RestOutcome result) { outcome.emplace(std::move(result)); });
  // The callback fills outcome while waitUntil waits; 20 s leaves ample room over the 5 s that
  // postTo allows an attempt.
  EXPECT_TRUE(quorvex::testing::waitUntil([&] { return outcome.has_value(); }, 20s)) << "the call never completed";
  // After a timeout the default failure is returned, so a test that expects a RestAnswer stops at
  // its own ASSERT instead of reading an empty optional.
  if (!outcome) return RestFailure{};
  return std::move(*outcome);
}

RestRequest postTo(const std::string& url) {
  RestRequest request;
  request.url = QString::fromStdString(url);
  // The single-attempt test compares the body that arrives with this same object.
  request.body = nlohmann::json{{"pairingCode", "QX-1"}};
  request.perAttemptTimeout = 5s;
  return request;
}

TEST(RelayRestTransport, ARedirectIsAnAnswerAndTheTokenNeverFollowsIt) {
  ScriptedHttpResponder elsewhere;
  ScriptedHttpResponder relay;
  // The redirect points to a second responder, so a followed redirect would show up in that
  // responder's request list.
  relay.script({Answer{.status = 302, .body = "", .location = elsewhere.baseUrl() + "/collect"}});
  RelayRestTransport transport;
  RestRequest request = postTo(relay.baseUrl() + "/v1/remote/devices/register");
  request.bearerToken = "qxa_secret";
  const RestOutcome outcome = call(transport, request);
  const auto* answer = std::get_if<RestAnswer>(&outcome);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->status, 302);
  EXPECT_TRUE(elsewhere.requests().empty()) << "the redirect target must never see the request or its token";
}

TEST(RelayRestTransport, AnOversizedAnswerIsAbortedWhileItStreamsIn) {
  ScriptedHttpResponder relay;
  // The body has no end, so the call can complete only if the transport cuts it off itself.
  relay.fallback = [](const auto&) { return Answer{.endlessBody = true}; };
  RelayRestTransport transport;
  const RestOutcome outcome = call(transport, postTo(relay.baseUrl() + "/v1/remote/auth/poll"));
  const auto* answer = std::get_if<RestAnswer>(&outcome);
  ASSERT_NE(answer, nullptr);
  // The status line came in before the cut, so the status is kept while the body is dropped.
  EXPECT_EQ(answer->status, 200);
  EXPECT_FALSE(answer->body) << "a cut-off answer is no JSON";
  // Wait for the stream to end before reading streamedBytes, or the count could still be growing.
  ASSERT_TRUE(quorvex::testing::waitUntil([&] { return relay.streamsEnded(); }, 10s))
      << "the client must hang up instead of reading on";
  // The client reads no further than its limit and a bounded buffer; what the sender got
  // out beyond that sits in the kernel's socket buffers (a few megabytes on loopback).
  EXPECT_LT(relay.streamedBytes(), 24 * 1024 * 1024) << "the client read on past its limit";
}

TEST(RelayRestTransport, ASingleAttemptHandsBackWhateverCameBack) {
  ScriptedHttpResponder relay;
  // The body is HTML, so the answer carries its status but no parsed JSON.
  relay.script({{503, "<html>busy</html>", "text/html"}});
  RelayRestTransport transport;
  const RestOutcome outcome = call(transport, postTo(relay.baseUrl() + "/v1/remote/pairing/claim"));
  const auto* answer = std::get_if<RestAnswer>(&outcome);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->status, 503);
  EXPECT_FALSE(answer->body);
  EXPECT_EQ(relay.requests().size(), 1u) << "one attempt means no retry, gateway error or not";
  EXPECT_EQ(relay.requests()[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(relay.requests()[0].body), (nlohmann::json{{"pairingCode", "QX-1"}}));
}

TEST(RelayRestTransport, FailuresSayWhetherAnythingWasSent) {
  QTcpServer placeholder;
  // Port 0 lets the system choose a free port. The number has to be read before close, and
  // afterwards nothing listens there, so a connection is refused.
  placeholder.listen(QHostAddress::LocalHost, 0);
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(placeholder.serverPort());
  placeholder.close();

  struct Case {
    const char* what;
    std::string url;
    QString method;
    int attempts;
    RestFailure::Kind expected;
  };
  // Only the last row may reach the network. The PATCH and zero-attempt rows use the closed port
  // as well: had they tried to connect, they would report network instead of their own kind.
  const Case cases[] = {
      {"no scheme the relay speaks", "ftp://127.0.0.1/v1/x", "POST", 1, RestFailure::Kind::invalidUrl},
      {"no host", "http:///v1/x", "POST", 1, RestFailure::Kind::invalidUrl},
      {"a method the relay does not take", closedPort + "/v1/x", "PATCH", 1, RestFailure::Kind::unsupportedMethod},
      {"no attempt allowed", closedPort + "/v1/x", "GET", 0, RestFailure::Kind::noAttempt},
      {"nothing listens", closedPort + "/v1/x", "GET", 1, RestFailure::Kind::network},
  };
  RelayRestTransport transport;
  for (const Case& c : cases) {
    RestRequest request = postTo(c.url);
    request.method = c.method;
    request.maxAttempts = c.attempts;
    const RestOutcome outcome = call(transport, request);
    const auto* failure = std::get_if<RestFailure>(&outcome);
    ASSERT_NE(failure, nullptr) << c.what;
    EXPECT_EQ(failure->kind, c.expected) << c.what;
    if (c.expected == RestFailure::Kind::network) {
      EXPECT_NE(failure->networkError, 0) << "the network library's error is passed on";
    }
  }
}

}  // namespace
}  // namespace quorvex::relay_client
