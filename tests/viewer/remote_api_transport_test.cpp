/*
 * Runs RemoteApiTransport against a local scripted HTTP server and checks which answers are
 * retried, how many requests go out and what outcome the caller gets. requestTo() builds a
 * request, call() sends it and waits until the callback delivers the result, and the test compares
 * that result with what the responder recorded. Gateway errors, HTML error pages, dropped
 * connections and time-outs are retried up to maxAttempts, while refusals, throttling and
 * unsupported methods end the call at once. The tests share no state: each builds its own
 * transport, and a responder where it needs one.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/scripted_http_responder.hpp"
#include "viewer/app/services/remote_api_transport.hpp"

namespace quorvex::viewer {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::ScriptedHttpResponder;
using Answer = ScriptedHttpResponder::Answer;
using Json = nlohmann::json;

// Back-off shortened tenfold; the order and the rule that the last repeats stay.
TransportTimings fastTimings() {
  TransportTimings timings;
  // The pauses are used in this order, one between two attempts. The test of an unreachable
  // service adds up the first three, so it must change with them.
  timings.backoff = {30ms, 70ms, 140ms, 240ms, 320ms};
  timings.connectTimeout = 1s;
  return timings;
}

// Turns the callback interface into a plain call. The lambda stores the result in outcome while
// waitUntil waits for up to 10 s; that limit must stay above the longest run of attempts and
// pauses a test asks for.
ApiResult<Json> call(RemoteApiTransport& transport, ApiRequest request) {
  std::optional<ApiResult<Json>> outcome;
  transport.send(std::move(request), [&](ApiResult<Json> result) { outcome.emplace(std::move(result)); });
  EXPECT_TRUE(quorvex::testing::waitUntil([&] { return outcome.has_value(); }, 10s)) << "the call never completed";
  // The test has already failed at this point; returning an Error avoids moving out of an empty
  // optional.
  if (!outcome) return Error{"test", 0, "no outcome"};
  return std::move(*outcome);
}

ApiRequest requestTo(const std::string& url, int maxAttempts = 4) {
  ApiRequest request;
  request.method = "GET";
  request.url = QString::fromStdString(url);
  request.maxAttempts = maxAttempts;
  request.perAttemptTimeout = 2s;
  return request;
}

// An empty status means that no HTTP answer arrived. Both flags default to false, so a row names
// them only where it expects one to be set.
struct ExpectedFailure {
  QString message;
  std::optional<int> status;
  bool unauthorized = false;
  bool network = false;
};

// One scripted answer: a status, a body and its type.
Answer reply(int status, std::string body, std::string contentType = "application/json") {
  return Answer{.status = status, .body = std::move(body), .contentType = std::move(contentType)};
}

TEST(RemoteApiTransport, MapsEveryAnswerToItsOutcome) {
  // The body cannot be read as JSON, so the message the caller gets is built from the status and
  // not from a reason in the body.
  const Answer html = reply(500, "<html><body>Internal error</body></html>", "text/html");
  struct Case {
    const char* name;
    // Played in order, one for each request. When the attempts run out, the final answer decides
    // the outcome: in the 502, 504, 503, 503 case only the fourth carries a reason, and that is
    // the message expected.
    std::vector<Answer> answers;
    std::size_t expectedRequests;
    std::optional<ExpectedFailure> failure;  // none: success
  };
  // Without a usable reason the message falls back to a general text with the status in brackets,
  // as for three blanks with 400. A reason of another type is turned into text, so 42 gives "42".
  // Status 200 is not enough for success: ok set to false makes it a failure, while a missing ok
  // does not.
  const std::vector<Case> cases = {
      {"gateway error then success", {reply(503, R"({"error":"busy"})"), reply(200, R"({"value":1})")}, 2, std::nullopt},
      {"gateway error on every attempt",
       {reply(502, "{}"), reply(504, "{}"), reply(503, "{}"), reply(503, R"({"error":"잠시 후 다시"})")},
       4,
       ExpectedFailure{"잠시 후 다시", 503}},
      {"refusal without a reason", {reply(200, R"({"ok":false})")}, 1, ExpectedFailure{"요청 처리 중 오류가 발생했습니다 (200)", 200}},
      {"blank reason", {reply(400, R"({"error":"   "})")}, 1, ExpectedFailure{"요청 처리 중 오류가 발생했습니다 (400)", 400}},
      {"reason that is not text", {reply(400, R"({"error":42})")}, 1, ExpectedFailure{"42", 400}},
      {"unauthorized", {reply(401, R"({"error":"다시 로그인"})")}, 1, ExpectedFailure{"다시 로그인", 401, true}},
      {"throttled", {reply(429, R"({"error":"too many"})")}, 1, ExpectedFailure{"too many", 429}},
      {"HTML error page on every attempt",
       {html, html, html, html},
       4,
       ExpectedFailure{"서버 응답을 처리하지 못했습니다 (500). 잠시 후 다시 시도해 주세요.", 500}},
      {"HTML once, then JSON", {html, reply(200, "{}")}, 2, std::nullopt},
      {"connection dropped once", {Answer{.dropConnection = true}, reply(200, "{}")}, 2, std::nullopt},
      {"no ok key counts as success", {reply(200, R"({"hosts":[]})")}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new responder for each case keeps the request count to this case alone.
    ScriptedHttpResponder responder;
    responder.script(c.answers);
    RemoteApiTransport transport(fastTimings());
    const auto outcome = call(transport, requestTo(responder.baseUrl() + "/v1/remote/devices"));
    EXPECT_EQ(responder.requests().size(), c.expectedRequests);
    if (!c.failure) {
      EXPECT_TRUE(outcome.ok()) << errorText(outcome.error()).toStdString();
      continue;
    }
    const RemoteApiException* failure = outcome.apiException();
    ASSERT_NE(failure, nullptr) << "expected a RemoteApiException";
    EXPECT_EQ(failure->message, c.failure->message);
    EXPECT_EQ(failure->toString(), c.failure->message);
    EXPECT_EQ(failure->statusCode, c.failure->status);
    EXPECT_EQ(failure->isUnauthorized, c.failure->unauthorized);
    EXPECT_EQ(failure->isNetworkError, c.failure->network);
  }
}

// The body is valid JSON but an array. The call fails without a RemoteApiException, so code that
// looks only at apiException() would miss it and has to test ok() as well.
TEST(RemoteApiTransport, AnAnswerThatIsNotAnObjectIsAnInternalFaultNotRetried) {
  ScriptedHttpResponder responder;
  responder.script({reply(200, "[1,2,3]")});
  RemoteApiTransport transport(fastTimings());
  const auto outcome = call(transport, requestTo(responder.baseUrl() + "/v1/x"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.apiException(), nullptr);
  EXPECT_EQ(responder.requests().size(), 1u);
}

TEST(RemoteApiTransport, AnUnreachableServiceIsANetworkErrorAfterEveryBackOff) {
  QTcpServer placeholder;
  // Port 0 lets the system choose a free port. It must be read before close(), because
  // serverPort() is 0 once the server no longer listens.
  placeholder.listen(QHostAddress::LocalHost, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(placeholder.serverPort()) + "/v1/x";
  placeholder.close();  // nothing listens there any more

  RemoteApiTransport transport(fastTimings());
  QElapsedTimer elapsed;
  elapsed.start();
  const auto outcome = call(transport, requestTo(url, 4));
  const RemoteApiException* failure = outcome.apiException();
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->isNetworkError);
  EXPECT_FALSE(failure->statusCode.has_value());
  EXPECT_EQ(failure->message, QString::fromUtf8(texts::kNetworkInterrupted));
  // The sum is 240 ms. It is a lower bound only, as the attempts take time too.
  EXPECT_GE(elapsed.elapsed(), 30 + 70 + 140) << "three back-off pauses come before the fourth attempt";

  // With zero attempts the callback still runs and reports a network error, with a text of its
  // own.
  const auto none = call(transport, requestTo(url, 0));
  ASSERT_NE(none.apiException(), nullptr);
  EXPECT_EQ(none.apiException()->message, QString::fromUtf8(texts::kNetworkNoAttempt));
  EXPECT_TRUE(none.apiException()->isNetworkError);
}

TEST(RemoteApiTransport, AnAttemptThatOutlivesItsTimeOutIsRetriedThenANetworkError) {
  ScriptedHttpResponder responder;
  // Set as the fallback and not as one scripted answer, so that the second attempt stalls as well.
  responder.fallback = [](const auto&) { return Answer{.stall = true}; };
  RemoteApiTransport transport(fastTimings());
  ApiRequest request = requestTo(responder.baseUrl() + "/v1/x", 2);
  // Two attempts of 200 ms and one pause stay far below the 10 s that call() waits.
  request.perAttemptTimeout = 200ms;
  const auto outcome = call(transport, request);
  ASSERT_NE(outcome.apiException(), nullptr);
  EXPECT_TRUE(outcome.apiException()->isNetworkError);
  EXPECT_EQ(responder.requests().size(), 2u);
}

TEST(RemoteApiTransport, SendsFreshConnectionHeadersAndTheTokenOnlyWhenHeld) {
  ScriptedHttpResponder responder;
  RemoteApiTransport transport(fastTimings());

  ApiRequest withToken = requestTo(responder.baseUrl() + "/v1/remote/devices");
  withToken.bearerToken = "tok-1";
  ASSERT_TRUE(call(transport, withToken).ok());

  ApiRequest post = requestTo(responder.baseUrl() + "/v1/remote/pairing/create");
  post.method = "POST";
  ASSERT_TRUE(call(transport, post).ok());

  ApiRequest postWithBody = post;
  postWithBody.body = Json{{"email", "a@b"}};
  ASSERT_TRUE(call(transport, postWithBody).ok());

  ApiRequest del = requestTo(responder.baseUrl() + "/v1/remote/account");
  del.method = "DELETE";
  ASSERT_TRUE(call(transport, del).ok());

  ApiRequest put = requestTo(responder.baseUrl() + "/v1/x");
  put.method = "PUT";
  // The refusal arrives through the callback like other outcomes, as a RemoteApiException whose
  // message names the method.
  const auto refused = call(transport, put);
  ASSERT_NE(refused.apiException(), nullptr);
  EXPECT_EQ(refused.apiException()->message, "지원하지 않는 요청 방식입니다 (PUT)");

  const auto& requests = responder.requests();
  // The requests are indexed in the order of the calls above: GET, POST, POST with a body, DELETE.
  // The assertion also stops the test before an index can run past the end.
  ASSERT_EQ(requests.size(), 4u) << "an unsupported method sends nothing";
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  EXPECT_EQ(requests[0].headers.at("connection"), "close");
  EXPECT_FALSE(requests[0].headers.contains("content-type"));
  EXPECT_FALSE(requests[1].headers.contains("authorization")) << "no token held, no header";
  // This POST had no body set; an empty JSON object goes out in its place.
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[2].headers.at("content-type"), "application/json");
  // Compared as parsed JSON, so spacing does not matter. The extra parentheses keep the comma
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Json::parse(requests[2].body), (Json{{"email", "a@b"}}));
  EXPECT_EQ(requests[3].method, "DELETE");
}

}  // namespace
}  // namespace quorvex::viewer
