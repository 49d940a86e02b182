// The application's end of the desktop window channel, driven by a real window-side channel
// end on the same messenger: what each window call turns into, the lenient key-event
// reading, and the calls' failure results.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>
#include <optional>

#include "tests/fixtures/qt_wait.hpp"
#include "viewer/app/channel/desktop_window_channel.hpp"
#include "viewer/app/screens/session/desktop_window_bridge.hpp"

namespace quorvex::viewer {
namespace {

using channel::BinaryMessenger;
using channel::MethodCall;
using channel::MethodChannel;
using channel::MethodReply;
using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;
using namespace std::chrono_literals;

// Joins both ends of the channel on one messenger: what `window` invokes arrives at the bridge,
// and what the bridge sends arrives at the handler set on `window`. Tests therefore watch signals
// for one direction and recorded calls for the other.
class DesktopWindowBridgeTest : public ::testing::Test {
 protected:
  DesktopWindowBridgeTest() { bridge.attach(); }

  // Sends a call from the window and lets the bridge handle it.
  void fromWindow(const char* method, const QVariant& arguments = {}) {
    // Waiting for the reply means the bridge has finished with the call, so a test may check right
    // afterwards that no signal came. The reply arrives even when the bridge is detached. The
    // ASSERT ends only this helper, not the test that called it.
    bool answered = false;
    window.invokeMethod(method, arguments, [&](const channel::MethodResult&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; })) << method;
  }

  // Installs a window handler answering every call with `answer` and recording the calls.
  void windowAnswers(std::function<void(const MethodCall&, const MethodReply&)> handler) {
    window.setMethodCallHandler(std::move(handler));
  }

  // The order matters: the messenger is declared first and so destroyed last, while the bridge
  // goes first and can still use the messenger to detach.
  BinaryMessenger messenger;
  MethodChannel window{desktop_window::kChannelName, messenger, BinaryMessenger::Side::Window};
  DesktopWindowBridge bridge{messenger};
};

TEST_F(DesktopWindowBridgeTest, KeyEventsAreReadWithTheirDefaults) {
  // The expected values run action, code, keyCode, meta, ctrl, alt, shift, repeat. A keyCode of 0
  // is a real key and must stay distinct from an absent one. Numbers are cut, so 110.7 becomes
  // 110, and 1 << 40 must survive although it exceeds 32 bits. A text "12" is not converted, and a
  // code that is not text reads as empty.
  const struct {
    const char* name;
    QVariantMap arguments;
    NativeDesktopKeyEvent expected;
  } cases[] = {
      {"full event",
       {{"action", "up"}, {"code", "KeyA"}, {"keyCode", 0}, {"meta", true}, {"ctrl", true}, {"alt", true},
        {"shift", true}, {"repeat", true}},
       {"up", "KeyA", 0, true, true, true, true, true}},
      {"no action is a key-down", {{"code", "ShiftLeft"}, {"keyCode", 56}, {"shift", true}},
       {"down", "ShiftLeft", 56, false, false, false, true, false}},
      {"empty map", {}, {"down", "", std::nullopt, false, false, false, false, false}},
      {"null flags are false", {{"meta", QVariant()}, {"ctrl", QVariant()}, {"repeat", QVariant()}},
       {"down", "", std::nullopt, false, false, false, false, false}},
      {"flags that are not booleans are false", {{"meta", 1}, {"shift", "true"}},
       {"down", "", std::nullopt, false, false, false, false, false}},
      {"a fractional key code is cut", {{"keyCode", 110.7}}, {"down", "", 110, false, false, false, false, false}},
      {"a large key code stays whole", {{"keyCode", QVariant::fromValue<qlonglong>(1LL << 40)}},
       {"down", "", 1LL << 40, false, false, false, false, false}},
      {"a key code that is not a number is absent", {{"keyCode", "12"}, {"code", 5}},
       {"down", "", std::nullopt, false, false, false, false, false}},
  };
  QList<NativeDesktopKeyEvent> received;
  QObject::connect(&bridge, &DesktopWindowBridge::nativeKeyEvent,
                   [&](const NativeDesktopKeyEvent& event) { received.append(event); });
  for (const auto& c : cases) {
    // Cleared per case so that the size check below counts this case's events alone; it also
    // guards front() against an empty list.
    received.clear();
    fromWindow(desktop_window::to_application::kOnNativeKeyEvent, c.arguments);
    ASSERT_EQ(received.size(), 1) << c.name;
    EXPECT_EQ(received.front(), c.expected) << c.name;
  }
  received.clear();
  fromWindow(desktop_window::to_application::kOnNativeKeyEvent, QVariantList{});
  fromWindow(desktop_window::to_application::kOnNativeKeyEvent);
  EXPECT_TRUE(received.isEmpty()) << "arguments that are not a map give no key event";
}

TEST_F(DesktopWindowBridgeTest, AKeyEventSurvivesTheWindowsMap) {
  const NativeDesktopKeyEvent event{"up", "KeyQ", 12, false, true, false, false, false};
  // Writing and reading must be inverse, because the two ends share nothing but this map.
  EXPECT_EQ(NativeDesktopKeyEvent::fromArguments(event.toArguments()), event);
  // Leaving the key out is what carries "absent" across; sending 0 in its place would name a real
  // key.
  EXPECT_FALSE(NativeDesktopKeyEvent{}.toArguments().contains("keyCode")) << "keyCode only when present";
}

TEST_F(DesktopWindowBridgeTest, WindowEventsBecomeSignals) {
  // A spy records only what is emitted after its creation, so they are all set up before the first
  // call.
  QSignalSpy ime(&bridge, &DesktopWindowBridge::localImeIntercepted);
  QSignalSpy spotlight(&bridge, &DesktopWindowBridge::triggerSpotlight);
  QSignalSpy blur(&bridge, &DesktopWindowBridge::windowBlur);
  QSignalSpy hover(&bridge, &DesktopWindowBridge::dragHover);
  QSignalSpy fullScreen(&bridge, &DesktopWindowBridge::fullScreenChanged);
  namespace to_app = desktop_window::to_application;

  fromWindow(to_app::kOnLocalImeIntercepted);
  fromWindow(to_app::kOnTriggerSpotlight);
  fromWindow(to_app::kOnWindowBlur);
  EXPECT_EQ(ime.count(), 1);
  EXPECT_EQ(spotlight.count(), 1);
  EXPECT_EQ(blur.count(), 1);

  // Flags: true exactly when the argument is the boolean true.
  for (const auto& [argument, expected] : std::initializer_list<std::pair<QVariant, bool>>{
           {true, true}, {false, false}, {QVariant(), false}, {1, false}, {QStringLiteral("true"), false}}) {
    fromWindow(to_app::kOnDragHover, argument);
    fromWindow(to_app::kOnFullScreenChanged, argument);
    // takeLast() also removes the record, so each pass reads the signal of its own call. A signal
    // is expected for unusable arguments too: null, 1 and "true" arrive as false and are not
    // dropped.
    EXPECT_EQ(hover.takeLast().at(0).toBool(), expected) << argument.toString().toStdString();
    EXPECT_EQ(fullScreen.takeLast().at(0).toBool(), expected) << argument.toString().toStdString();
  }
}

TEST_F(DesktopWindowBridgeTest, DroppedFilesKeepOnlyNonEmptyTexts) {
  QSignalSpy dropped(&bridge, &DesktopWindowBridge::filesDropped);
  namespace to_app = desktop_window::to_application;

  // Three ways to bring nothing usable: a list of only an empty text and a number, no argument at
  // all, and a bare path outside a list. None may emit the signal, not even with an empty list.
  fromWindow(to_app::kOnFilesDropped, QVariantList{QString(), 5});
  fromWindow(to_app::kOnFilesDropped);
  fromWindow(to_app::kOnFilesDropped, QStringLiteral("/tmp/a"));
  EXPECT_EQ(dropped.count(), 0) << "nothing usable, no call";

  // One good path is enough for a signal. The unusable entries drop out, the rest keep their
  // order, and the space in a path stays.
  fromWindow(to_app::kOnFilesDropped, QVariantList{QStringLiteral("/tmp/a"), QString(), 7, QStringLiteral("/tmp/b c")});
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.takeFirst().at(0).toStringList(), (QStringList{"/tmp/a", "/tmp/b c"}));
}

TEST_F(DesktopWindowBridgeTest, UnknownWindowCallsAreAnsweredWithNothing) {
  std::optional<channel::MethodResult> result;
  window.invokeMethod("onSomethingNew", {}, [&](const channel::MethodResult& r) { result = r; });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  // An unknown method gets a plain success with a null value, not an error or "not implemented",
  // so the window need not handle a failure.
  EXPECT_TRUE(result->isSuccess());
  EXPECT_TRUE(result->value().isNull());
}

TEST_F(DesktopWindowBridgeTest, SetRemoteCanvasActiveSendsBothKeys) {
  QList<MethodCall> calls;
  windowAnswers([&](const MethodCall& c, const MethodReply& reply) {
    calls.append(c);
    reply.success(true);
  });
  // The second argument defaults to true, and both keys are sent whichever form is used, so the
  // window does not have to know the default.
  bridge.setRemoteCanvasActive(true);
  bridge.setRemoteCanvasActive(true, false);
  // Calls reach the window through the event loop, not within setRemoteCanvasActive(), hence the
  // wait before they are compared in order.
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[0].method, "setRemoteCanvasActive");
  EXPECT_EQ(calls[0].arguments, QVariant(QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", true}}));
  EXPECT_EQ(calls[1].arguments, QVariant(QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", false}}));
}

TEST_F(DesktopWindowBridgeTest, DetachingLeavesTheCanvasInactiveAndStopsListening) {
  QList<MethodCall> calls;
  windowAnswers([&](const MethodCall& c, const MethodReply& reply) {
    calls.append(c);
    reply.success(true);
  });
  QSignalSpy blur(&bridge, &DesktopWindowBridge::windowBlur);
  // Detaching sends one last call that switches the canvas off; otherwise the window would go on
  // treating it as active with no one listening.
  bridge.detach();
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 1; }));
  EXPECT_EQ(calls[0].method, "setRemoteCanvasActive");
  EXPECT_EQ(calls[0].arguments.toMap().value("active"), QVariant(false));
  // The helper still gets its reply here, so the zero below means that the signal was not emitted,
  // not that the call is still under way.
  fromWindow(desktop_window::to_application::kOnWindowBlur);
  EXPECT_EQ(blur.count(), 0);
}

// Written without the fixture because the bridge has to be destroyed inside the test while the
// messenger and the window's end live on.
TEST(DesktopWindowBridgeLifetime, ABridgeThatGoesAwayDetaches) {
  BinaryMessenger messenger;
  MethodChannel window{desktop_window::kChannelName, messenger, BinaryMessenger::Side::Window};
  QList<MethodCall> calls;
  window.setMethodCallHandler([&](const MethodCall& c, const MethodReply& reply) {
    calls.append(c);
    reply.success();
  });
  {
    DesktopWindowBridge bridge(messenger);
    bridge.attach();
    bridge.setRemoteCanvasActive(true);
  }
  // The first call is the explicit activation, the second comes from the bridge's destructor and
  // is delivered although its sender is already gone.
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[1].arguments.toMap().value("active"), QVariant(false));
  // A handler left on the messenger would lead later window calls to a destroyed bridge.
  EXPECT_FALSE(messenger.hasMessageHandler(BinaryMessenger::Side::Application, desktop_window::kChannelName));
}

TEST_F(DesktopWindowBridgeTest, CallResultsFromAWorkingWindow) {
  // Each method gets the type its caller expects. The picked files hold an empty text and a
  // number, which must be filtered out just like in dropped files.
  windowAnswers([](const MethodCall& c, const MethodReply& reply) {
    if (c.method == "isFullScreen") reply.success(true);
    if (c.method == "toggleFullScreen") reply.success(true);
    if (c.method == "pickFiles") reply.success(QVariantList{QStringLiteral("/tmp/one"), QString(), 3, QStringLiteral("/tmp/two")});
  });
  // Optionals tell "not answered yet" from an answer of false or an empty list.
  std::optional<bool> fullScreen, toggled;
  std::optional<QStringList> picked;
  bridge.isFullScreen([&](bool v) { fullScreen = v; });
  bridge.toggleFullScreen([&](bool v) { toggled = v; });
  bridge.pickFiles([&](QStringList paths) { picked = paths; });
  ASSERT_TRUE(waitUntil([&] { return fullScreen && toggled && picked; }));
  EXPECT_TRUE(*fullScreen);
  EXPECT_TRUE(*toggled);
  EXPECT_EQ(*picked, (QStringList{"/tmp/one", "/tmp/two"}));
}

TEST_F(DesktopWindowBridgeTest, CallResultsWhenTheWindowIsMissingOrFails) {
  // Each row is a different way for the window to give no usable answer. The callbacks must run in
  // all of them, with false, false and an empty list, so callers need no error path. In the last
  // row the text "yes" is neither a boolean nor a list.
  const struct {
    const char* name;
    std::function<void(const MethodCall&, const MethodReply&)> handler;
  } windows[] = {
      {"no window", nullptr},
      {"error", [](const MethodCall&, const MethodReply& reply) { reply.error("boom"); }},
      {"not implemented", [](const MethodCall&, const MethodReply& reply) { reply.notImplemented(); }},
      {"null", [](const MethodCall&, const MethodReply& reply) { reply.success(); }},
      {"wrong types", [](const MethodCall&, const MethodReply& reply) { reply.success(QStringLiteral("yes")); }},
  };
  for (const auto& w : windows) {
    // Replaces the handler of the row before; the null one leaves the channel without a receiver.
    window.setMethodCallHandler(w.handler);
    std::optional<bool> fullScreen, toggled;
    std::optional<QStringList> picked;
    bridge.isFullScreen([&](bool v) { fullScreen = v; });
    bridge.toggleFullScreen([&](bool v) { toggled = v; });
    bridge.pickFiles([&](QStringList paths) { picked = paths; });
    ASSERT_TRUE(waitUntil([&] { return fullScreen && toggled && picked; })) << w.name;
    EXPECT_FALSE(*fullScreen) << w.name;
    EXPECT_FALSE(*toggled) << w.name;
    EXPECT_TRUE(picked->isEmpty()) << w.name;
  }
}

TEST(DesktopWindowBridgeLifetime, NoResultAfterTheBridgeIsGone) {
  BinaryMessenger messenger;
  bool answered = false;
  {
    DesktopWindowBridge bridge(messenger);
    // With the bridge alive, a missing window still brings an empty list, as the table above
    // shows. Once the bridge is destroyed the callback must not run at all, since whatever it
    // captured may be gone as well.
    bridge.pickFiles([&](const QStringList&) { answered = true; });
  }
  // Something that must not happen cannot be awaited, so events run for a fixed time in which a
  // late reply could still arrive.
  runEventsFor(50ms);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quorvex::viewer
