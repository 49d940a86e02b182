// Calls across the in-process messenger: delivered later on the event loop, answered once,
// null without a handler, not-implemented for unknown methods, and nothing after either end
// is gone.
#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <optional>

#include "tests/fixtures/qt_wait.hpp"
#include "viewer/app/channel/method_channel.hpp"

namespace quorvex::viewer::channel {
namespace {

using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;
using Side = BinaryMessenger::Side;
using namespace std::chrono_literals;

// Every channel in these tests uses this one name, so the ends meet on the shared messenger.
constexpr char kName[] = "test/channel";

// Holds one messenger with a channel at each side. A call made on one side goes to the handler set
// on the other, so a test sets its handler on the end opposite the caller.
class MethodChannelTest : public ::testing::Test {
 protected:
  // Declared first, so that it is built before the channels that use it and destroyed after them.
  BinaryMessenger messenger;
  MethodChannel window{kName, messenger, Side::Window};
  MethodChannel application{kName, messenger, Side::Application};

  // Calls from the application and waits for the answer.
  MethodResult call(const QString& method, const QVariant& arguments = {}) {
    std::optional<MethodResult> result;
    application.invokeMethod(method, arguments, [&](const MethodResult& r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "no answer to " << method.toStdString();
    // If no answer came in time, an error result is returned, so the test goes on with a failed
    // check instead of reading an empty optional.
    return result.value_or(MethodResult::error("no answer"));
  }
};

TEST_F(MethodChannelTest, CallsArriveLaterOnTheEventLoopWithTheirArguments) {
  std::optional<MethodCall> received;
  window.setMethodCallHandler([&](const MethodCall& c, const MethodReply& reply) {
    received = c;
    reply.success(QVariantList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")});
  });
  std::optional<MethodResult> result;
  application.invokeMethod("pickFiles", QVariantMap{{"x", 1}}, [&](const MethodResult& r) { result = r; });
  // No events have run since invokeMethod returned, so a value here could only come from a direct
  // call to the handler.
  EXPECT_FALSE(received) << "delivery must not happen inside the caller";
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(received->method, "pickFiles");
  EXPECT_EQ(received->arguments.toMap().value("x").toInt(), 1);
  EXPECT_EQ(result->value().toStringList(), (QStringList{"/tmp/a", "/tmp/b"}));
}

TEST_F(MethodChannelTest, AnswersByKind) {
  window.setMethodCallHandler([](const MethodCall& c, const MethodReply& reply) {
    if (c.method == "ok") {
      reply.success(true);
    } else if (c.method == "fails") {
      reply.error("busy", "not now");
    } else if (c.method == "unencodable") {
      // The codec cannot carry a QByteArray. The caller must still get an answer, so an error with
      // the code unencodable-result takes the value's place.
      reply.success(QByteArray("raw"));
    } else {
      reply.notImplemented();
    }
  });
  EXPECT_TRUE(call("ok").value().toBool());
  const auto failed = call("fails");
  EXPECT_EQ(failed.kind(), MethodResult::Kind::Error);
  EXPECT_EQ(failed.errorCode(), "busy");
  EXPECT_EQ(call("somethingElse").kind(), MethodResult::Kind::NotImplemented);
  EXPECT_EQ(call("unencodable").errorCode(), "unencodable-result");
}

TEST_F(MethodChannelTest, WithoutAHandlerOnTheOtherSideTheAnswerIsNull) {
  // Nothing is set on the window side yet. That counts as success with a null value, unlike the
  // NotImplemented that a handler gives for a method it does not know.
  const auto beforeSetUp = call("isFullScreen");
  EXPECT_TRUE(beforeSetUp.isSuccess());
  EXPECT_TRUE(beforeSetUp.value().isNull());

  window.setMethodCallHandler([](const MethodCall&, const MethodReply& reply) { reply.success(true); });
  EXPECT_TRUE(call("isFullScreen").value().toBool());
  window.setMethodCallHandler({});
  EXPECT_TRUE(call("isFullScreen").value().isNull()) << "a removed handler answers null";
}

TEST_F(MethodChannelTest, AHandlerGoesWithItsChannelObject) {
  // A second channel object on the window side, because the fixture's own one lives until the test
  // ends and could not be destroyed here.
  auto windowEnd = std::make_unique<MethodChannel>(kName, messenger, Side::Window);
  windowEnd->setMethodCallHandler([](const MethodCall&, const MethodReply& reply) { reply.success(true); });
  EXPECT_TRUE(call("isFullScreen").value().toBool());
  windowEnd.reset();
  EXPECT_TRUE(call("isFullScreen").value().isNull()) << "the window is gone";
}

TEST_F(MethodChannelTest, RemovingSomeoneElsesHandlerLeavesItInPlace) {
  MethodChannel secondApplicationEnd(kName, messenger, Side::Application);
  int firstHeard = 0, secondHeard = 0;
  application.setMethodCallHandler([&](const MethodCall&, const MethodReply& r) { ++firstHeard, r.success(); });
  // The newer handler replaces the one already set for this side, although a different channel
  // object set that one.
  secondApplicationEnd.setMethodCallHandler([&](const MethodCall&, const MethodReply& r) { ++secondHeard, r.success(); });
  application.setMethodCallHandler({});  // the first end leaves after the second took over
  window.invokeMethod("onWindowBlur");
  ASSERT_TRUE(waitUntil([&] { return secondHeard == 1; }));
  EXPECT_EQ(firstHeard, 0);
}

TEST_F(MethodChannelTest, FireAndForgetCallsNeedNoAnswerAndKeepTheirOrder) {
  QStringList heard;
  application.setMethodCallHandler([&](const MethodCall& c, const MethodReply& reply) {
    heard.append(c.method);
    reply.success();
  });
  // All three calls are made before the event loop runs again, so they wait together and their
  // order is put to the test.
  for (const char* name : {"onDragHover", "onFilesDropped", "onWindowBlur"}) window.invokeMethod(name);
  ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }));
  EXPECT_EQ(heard, (QStringList{"onDragHover", "onFilesDropped", "onWindowBlur"}));
}

TEST_F(MethodChannelTest, AnswersCountOnceAndMayComeLater) {
  std::optional<MethodReply> pending;
  // Copies the reply out and returns without answering, so the call stays open until the copy is
  // used below.
  window.setMethodCallHandler([&](const MethodCall&, const MethodReply& reply) { pending = reply; });
  int answers = 0;
  std::optional<MethodResult> result;
  application.invokeMethod("pickFiles", {}, [&](const MethodResult& r) { ++answers, result = r; });
  ASSERT_TRUE(waitUntil([&] { return pending.has_value(); }));
  // Gives a wrong early answer time to arrive; without this wait the count would be 0 in any case.
  runEventsFor(20ms);
  EXPECT_EQ(answers, 0);
  // The first answer wins: the caller gets the empty list, and the later list and the error must
  // be dropped.
  pending->success(QVariantList{});
  pending->success(QVariantList{QStringLiteral("/late")});
  pending->error("late");
  ASSERT_TRUE(waitUntil([&] { return answers > 0; }));
  // Waits once more after the first answer, so that a second one would be counted.
  runEventsFor(20ms);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(result->value().toList().isEmpty());
}

TEST_F(MethodChannelTest, NoResultReachesACallerThatIsGone) {
  window.setMethodCallHandler([](const MethodCall&, const MethodReply& reply) { reply.success(true); });
  bool answered = false;
  {
    // This channel is destroyed before the event loop has run, so the answer can only come after
    // its caller is gone. The flag lives outside the block and would still record it.
    MethodChannel shortLived(kName, messenger, Side::Application);
    shortLived.invokeMethod("isFullScreen", {}, [&](const MethodResult&) { answered = true; });
  }
  runEventsFor(50ms);
  EXPECT_FALSE(answered);
}

TEST_F(MethodChannelTest, ArgumentsTheCodecCannotCarryNeverLeave) {
  bool delivered = false;
  window.setMethodCallHandler([&](const MethodCall&, const MethodReply& reply) {
    delivered = true;
    reply.success();
  });
  // The call is refused on the sending side, yet the caller still hears of it through its
  // callback. The code names the arguments, while a bad return value is reported as
  // unencodable-result.
  EXPECT_EQ(call("pickFiles", QByteArray("raw")).errorCode(), "unencodable-arguments");
  EXPECT_FALSE(delivered);
}

TEST_F(MethodChannelTest, AHandlerMayRemoveItselfWhileItRuns) {
  auto windowEnd = std::make_unique<MethodChannel>(kName, messenger, Side::Window);
  windowEnd->setMethodCallHandler([&](const MethodCall&, const MethodReply& reply) {
    // Destroys the channel whose handler is running right now. The reply is used after that, so it
    // must stay valid until the handler returns, and the answer must still reach the caller.
    windowEnd.reset();
    reply.success(true);
  });
  EXPECT_TRUE(call("isFullScreen").value().toBool());
  EXPECT_FALSE(windowEnd);
}

}  // namespace
}  // namespace quorvex::viewer::channel
