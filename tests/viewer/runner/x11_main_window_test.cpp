// The real window on a real X server, keys typed through XTest by another client: what the
// application hears while the focus guard is engaged, what the widgets get when it is not,
// the keyboard grab and the XKB input source taken and given back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QScreen>

#include <linux/input-event-codes.h>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/viewer/runner/x11_other_client.hpp"
#include "viewer/app/screens/session/desktop_window_bridge.hpp"
#include "viewer/runner/main_window.hpp"

namespace quorvex::viewer {
namespace {

using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;
using namespace std::chrono_literals;

using quorvex::testing::OtherX11Client;

// The group numbers follow the order of the layouts that the test main hands to setxkbmap,
// "us,kr", so swapping them there swaps these two.
constexpr unsigned kEnglishGroup = 0;
constexpr unsigned kKoreanGroup = 1;

// Counts the key presses that reach the window's widgets through Qt.
class WidgetKeyCounter : public QObject {
 public:
  // Returning false lets every event travel on, so counting changes nothing. The filter sits on
  // the application, and Qt may offer one unaccepted key press to several receivers in turn, so
  // the tests only ask whether the count is zero or above zero.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++presses;
    return false;
  }
  int presses = 0;
};

// Each test gets a fresh window with a bridge on its messenger. Input comes from a separate X
// connection, and what the bridge signals lands in `heard` as short text lines, in order of
// arrival, so that a whole exchange can be compared as one list.
class MainWindowX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>([](QWidget& target) {
      WindowPlatform platform = makeNativeWindowPlatform(target);
      platform.fileChooser.reset();  // Qt's own picker, whatever portal the desktop runs: keys are typed into it
      return platform;
    });
    bridge = std::make_unique<DesktopWindowBridge>(window->messenger());
    bridge->attach();
    // A line is the action, the code name and the key number, then the modifiers in the fixed
    // order meta, ctrl, alt, shift, repeat, whatever order they were pressed in. A key without a
    // number shows -1, and a key without a code name leaves two spaces, as in "down  110".
    QObject::connect(bridge.get(), &DesktopWindowBridge::nativeKeyEvent, [this](const NativeDesktopKeyEvent& key) {
      QString line = key.action + " " + key.code + " " + QString::number(key.keyCode.value_or(-1));
      if (key.meta) line += " meta";
      if (key.ctrl) line += " ctrl";
      if (key.alt) line += " alt";
      if (key.shift) line += " shift";
      if (key.repeat) line += " repeat";
      heard.append(line);
    });
    QObject::connect(bridge.get(), &DesktopWindowBridge::localImeIntercepted, [this] { heard.append("ime"); });
    QObject::connect(bridge.get(), &DesktopWindowBridge::triggerSpotlight, [this] { heard.append("spotlight"); });
    QObject::connect(bridge.get(), &DesktopWindowBridge::windowBlur, [this] { heard.append("blur"); });
    QObject::connect(bridge.get(), &DesktopWindowBridge::fullScreenChanged,
                     [this](bool full) { heard.append(full ? "full screen" : "windowed"); });
    qApp->installEventFilter(&widgetKeys);

    window->show();
    window->activateWindow();
    // A fatal failure here makes GoogleTest skip the test body. Without the focus, the typed keys
    // would go elsewhere and every later check would mislead.
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never got the focus";
  }

  void TearDown() override { qApp->removeEventFilter(&widgetKeys); }

  // Returns once the guard has reached the wanted state, so that keys typed next meet it. If the
  // guard is already in that state the wait ends at once, and only the second argument takes
  // effect.
  void setCanvasActive(bool active, bool cmdSpaceTogglesKorean = true) {
    bridge->setRemoteCanvasActive(active, cmdSpaceTogglesKorean);
    ASSERT_TRUE(waitUntil([&] { return window->focusGuard().isEngaged() == active; }));
  }

  // Waits until the application heard exactly `expected` (and nothing more a moment later).
  void expectHeard(const QStringList& expected) {
    // Waiting for at least the expected number, not exactly that many, lets a surplus line through
    // to the comparison below, where it fails with the full list.
    EXPECT_TRUE(waitUntil([&] { return heard.size() >= expected.size(); }))
        << "heard only: " << heard.join(" | ").toStdString();
    // The extra 100 ms catches late events, such as a key forwarded in addition to its command.
    runEventsFor(100ms);
    EXPECT_EQ(heard, expected) << heard.join(" | ").toStdString();
    // Emptying the log lets each call list only what happened since the one before.
    heard.clear();
  }

  // Members are destroyed in reverse order, so the bridge goes before the window whose messenger
  // it was given. Keep the bridge declared after the window.
  OtherX11Client other;
  WidgetKeyCounter widgetKeys;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DesktopWindowBridge> bridge;
  QStringList heard;
};

TEST_F(MainWindowX11Test, OpensAtItsSizeInTheMiddleOfTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available, QRect(0, 0, 1280, 800));
  // 88 % of 1280 x 800 is 1126.4 x 704, cut to 1126 x 704. Centring gives (1280 - 1126) / 2 = 77
  // and (800 - 704) / 2 = 48.
  EXPECT_EQ(window->geometry(), QRect(77, 48, 1126, 704));
}

TEST_F(MainWindowX11Test, KeysGoToTheRemoteWhileEngagedAndToTheWidgetsOtherwise) {
  setCanvasActive(true);
  other.tap(KEY_A);
  other.tap(KEY_COMPOSE);
  // KEY_COMPOSE arrives with an empty code name, hence the two spaces before its number.
  expectHeard({"down KeyA 0", "up KeyA 0", "down  110", "up  110"});
  other.chord({KEY_LEFTSHIFT}, KEY_A);
  // The flags describe the state after the event: Shift's own press already carries "shift", and
  // its release no longer does.
  expectHeard({"down ShiftLeft 56 shift", "down KeyA 0 shift", "up KeyA 0 shift", "up ShiftLeft 56"});
  other.chord({KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTMETA}, KEY_Z);
  expectHeard({"down ControlLeft 59 ctrl", "down AltLeft 58 ctrl alt", "down MetaLeft 55 meta ctrl alt",
               "down KeyZ 6 meta ctrl alt", "up KeyZ 6 meta ctrl alt", "up MetaLeft 55 ctrl alt",
               "up AltLeft 58 ctrl", "up ControlLeft 59"});
  EXPECT_EQ(widgetKeys.presses, 0) << "captured keys never reach the widgets";

  setCanvasActive(false);
  // The blur must be in the log before it is cleared, or it could arrive later and break the check
  // that the log stays empty.
  ASSERT_TRUE(waitUntil([&] { return heard.contains("blur"); })) << "the canvas closing tells the application";
  heard.clear();
  other.tap(KEY_A);
  ASSERT_TRUE(waitUntil([&] { return widgetKeys.presses > 0; })) << "with the guard released the widgets type";
  runEventsFor(100ms);
  EXPECT_TRUE(heard.isEmpty()) << heard.join(" | ").toStdString();
}

TEST_F(MainWindowX11Test, HoldingAKeyRepeats) {
  // 150 ms until the first repeat and 30 ms between repeats keep the wait for three of them short.
  other.setAutoRepeat(150, 30);
  setCanvasActive(true);
  other.press(KEY_A);
  ASSERT_TRUE(waitUntil([&] { return heard.count("down KeyA 0 repeat") >= 3; }))
      << heard.join(" | ").toStdString();
  other.release(KEY_A);
  ASSERT_TRUE(waitUntil([&] { return heard.contains("up KeyA 0"); }));
  runEventsFor(100ms);
  EXPECT_EQ(heard.first(), "down KeyA 0");
  EXPECT_EQ(heard.last(), "up KeyA 0");
  // By default an X server reports auto-repeat as pairs of release and press. Those releases must
  // be folded away, leaving one "up" for the real one.
  EXPECT_EQ(heard.count("up KeyA 0"), 1) << "a repeat is never a release";
}

TEST_F(MainWindowX11Test, LanguageAndSearchShortcutsBecomeCommands) {
  setCanvasActive(true);
  other.chord({KEY_LEFTMETA}, KEY_SPACE);
  // The space itself is never heard, neither down nor up: the command takes its place, while the
  // modifier around it is still forwarded in full.
  expectHeard({"down MetaLeft 55 meta", "ime", "up MetaLeft 55"});
  other.chord({KEY_LEFTCTRL}, KEY_SPACE);
  expectHeard({"down ControlLeft 59 ctrl", "ime", "up ControlLeft 59"});
  other.chord({KEY_LEFTCTRL, KEY_LEFTALT}, KEY_SPACE);
  expectHeard({"down ControlLeft 59 ctrl", "down AltLeft 58 ctrl alt", "spotlight", "up AltLeft 58 ctrl",
               "up ControlLeft 59"});
  other.tap(KEY_HANGEUL);
  expectHeard({"ime"});

  // The guard stays engaged and only the option changes. Command+Space then means the search, not
  // the language, and a plain space is still an ordinary key.
  setCanvasActive(true, false);
  other.chord({KEY_LEFTMETA}, KEY_SPACE);
  expectHeard({"down MetaLeft 55 meta", "spotlight", "up MetaLeft 55"});
  other.tap(KEY_SPACE);
  expectHeard({"down Space 49", "up Space 49"});
}

TEST_F(MainWindowX11Test, CapsLockSwitchesTheRemoteLanguageAndNotTheLocalLock) {
  setCanvasActive(true);
  other.tap(KEY_CAPSLOCK);
  // Three taps, an odd number, because a local lock that followed them would end switched on.
  // After two it would be off again and prove nothing.
  other.tap(KEY_CAPSLOCK);
  other.tap(KEY_CAPSLOCK);
  expectHeard({"ime", "ime", "ime"});
  EXPECT_FALSE(other.capsLocked());
  other.tap(KEY_A);
  expectHeard({"down KeyA 0", "up KeyA 0"});
}

TEST_F(MainWindowX11Test, FullScreenShortcutsToggleTheWindowAndAreNotForwarded) {
  setCanvasActive(true);
  other.chord({KEY_LEFTMETA, KEY_LEFTCTRL}, KEY_F);
  // F appears nowhere in the list because the shortcut swallows both its press and its release.
  // Control goes up first, since the chord lets go in reverse order.
  expectHeard({"down MetaLeft 55 meta", "down ControlLeft 59 meta ctrl", "full screen", "up ControlLeft 59 meta",
               "up MetaLeft 55"});
  EXPECT_TRUE(window->isFullScreen());
  other.tap(KEY_F11);
  expectHeard({"windowed"});
  EXPECT_FALSE(window->isFullScreen());
}

TEST_F(MainWindowX11Test, ControlQGoesToTheRemoteWhileEngagedAndQuitsOtherwise) {
  setCanvasActive(true);
  other.chord({KEY_LEFTCTRL}, KEY_Q);
  expectHeard({"down ControlLeft 59 ctrl", "down KeyQ 12 ctrl", "up KeyQ 12 ctrl", "up ControlLeft 59"});
  EXPECT_TRUE(window->isVisible()) << "Control+Q quit the viewer during a session";
  setCanvasActive(false);
  other.chord({KEY_LEFTCTRL}, KEY_Q);
  // A hidden window is the sign of quitting here. The test main turns off quitting with the last
  // window, so closing it does not by itself end the application.
  ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); })) << "Control+Q did not quit outside a session";
}

TEST_F(MainWindowX11Test, TheKeyboardGrabIsOursWhileEngagedOnly) {
  // X grants an active keyboard grab to one client at a time, so the other client's attempt shows
  // who holds it. This first check proves that nobody held it before the guard did.
  EXPECT_TRUE(other.canGrabKeyboard());
  setCanvasActive(true);
  EXPECT_FALSE(other.canGrabKeyboard()) << "the desktop could still catch its shortcuts";
  setCanvasActive(false);
  EXPECT_TRUE(other.canGrabKeyboard()) << "the grab outlived the guard";
}

TEST_F(MainWindowX11Test, TheLocalLayoutTurnsEnglishWhileEngagedAndComesBack) {
  // Starting in Korean gives the guard something to change and to put back; from English the test
  // would pass without any switching.
  other.lockGroup(kKoreanGroup);
  ASSERT_TRUE(waitUntil([&] { return other.group() == kKoreanGroup; }));
  setCanvasActive(true);
  EXPECT_EQ(other.group(), kEnglishGroup);
  setCanvasActive(false);
  EXPECT_EQ(other.group(), kKoreanGroup) << "the user's Korean layout was not restored";
}

TEST_F(MainWindowX11Test, SwitchingToKoreanWhileEngagedIsTurnedBackAndReported) {
  setCanvasActive(true);
  // Engaging may itself change the input source, and the guard holds back notifications for a
  // while. Switching during that time could go unreported.
  ASSERT_TRUE(waitUntil([&] { return !window->focusGuard().isSuppressingInputSourceNotifications(); }));
  other.lockGroup(kKoreanGroup);
  ASSERT_TRUE(waitUntil([&] { return heard.contains("ime"); })) << heard.join(" | ").toStdString();
  EXPECT_TRUE(waitUntil([&] { return other.group() == kEnglishGroup; }));
}

TEST_F(MainWindowX11Test, AnotherApplicationTakingFocusReleasesAndReturningReengages) {
  other.lockGroup(kKoreanGroup);
  ASSERT_TRUE(waitUntil([&] { return other.group() == kKoreanGroup; }));
  setCanvasActive(true);
  EXPECT_EQ(other.group(), kEnglishGroup);

  other.takeFocus();
  ASSERT_TRUE(waitUntil([&] { return heard.contains("blur"); })) << "no blur when focus left";
  // These three are read without a further wait: by the time the blur is heard, the guard must
  // already have given back both the layout and the keyboard.
  EXPECT_FALSE(window->focusGuard().isEngaged());
  EXPECT_EQ(other.group(), kKoreanGroup);
  EXPECT_TRUE(other.canGrabKeyboard());

  other.giveFocusTo(window->winId());  // the user clicks the window; the desktop focuses it
  ASSERT_TRUE(waitUntil([&] { return window->focusGuard().isEngaged(); })) << "coming back did not re-engage";
  EXPECT_EQ(other.group(), kEnglishGroup);
  EXPECT_FALSE(other.canGrabKeyboard());
}

TEST_F(MainWindowX11Test, KeysInTheFilePickerAreNotCaptured) {
  setCanvasActive(true);
  // The optional tells "not answered yet" from "answered with no files", which is what a cancelled
  // picker must deliver.
  std::optional<QStringList> picked;
  bridge->pickFiles([&](QStringList paths) { picked = paths; });
  ASSERT_TRUE(waitUntil([&] { return window->filePicker().openDialog() != nullptr; }));
  QFileDialog* dialog = window->filePicker().openDialog();
  ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); })) << "the picker never got the focus";
  // Typing waits for the blur, because until the guard lets go a key could still be taken for the
  // remote.
  ASSERT_TRUE(waitUntil([&] { return heard.contains("blur"); })) << "the guard stayed engaged behind the picker";
  // "fileNameEdit" is the object name inside Qt's own dialog. A native or portal picker has no
  // such widget, which is why the fixture drops the platform's chooser.
  auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(nameField, nullptr);
  nameField->setFocus();
  heard.clear();
  other.tap(KEY_X);
  ASSERT_TRUE(waitUntil([&] { return nameField->text() == "x"; })) << "typing in the picker did not arrive";
  EXPECT_TRUE(heard.isEmpty()) << heard.join(" | ").toStdString();
  static_cast<QDialog*>(dialog)->reject();
  ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
  EXPECT_TRUE(picked->isEmpty());
}

TEST(QuorvexProgram, OpensItsWindowOnTheDisplay) {
  // A throwaway home keeps the user's own settings out of the run.
  QTemporaryDir home;
  QProcess viewer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  // The test main sets this variable for its own process. Removing it makes the program choose its
  // platform by itself.
  environment.remove("QT_QPA_PLATFORM");
  viewer.setProcessEnvironment(environment);
  viewer.start(QUORVEX_VIEWER_EXE, {});
  ASSERT_TRUE(viewer.waitForStarted());
  OtherX11Client display;
  std::optional<QRect> frame;
  // Stopping when the process has ended reports an early exit at once instead of after 15 seconds.
  // It also makes `shown` true without a window, so the check below needs `frame` as well.
  const bool shown = waitUntil([&] {
    frame = display.shownWindowNamed("Quorvex");
    return frame.has_value() || viewer.state() == QProcess::NotRunning;
  }, 15s);
  EXPECT_TRUE(shown && frame) << "no Quorvex window appeared: " << viewer.readAllStandardError().toStdString();
  if (frame) {
    EXPECT_EQ(*frame, QRect(77, 48, 1126, 704)) << "88 % of a 1280 x 800 screen, centred";
  }
  viewer.kill();
  viewer.waitForFinished();
}

TEST(QuorvexProgram, AnswersUsageUnknownOptionsAndAMissingDisplayInWords) {
  struct Case {
    const char* what;
    QStringList arguments;
    QStringList unset;  // environment variables taken away
    int exitCode;
    QString startOfOutput;
  };
  // The last column is only the beginning of the output. The unknown option's entry ends in a
  // newline and so, with the line count below, fixes its whole text.
  const Case kCases[] = {
      {"help", {"--help"}, {}, 0, "Usage: Quorvex [-h|--help]"},
      {"unknown option", {"--bogus"}, {}, 2, "Quorvex: unknown option '--bogus' (see Quorvex --help)\n"},
      {"no display", {}, {"DISPLAY", "WAYLAND_DISPLAY"}, 1, "Quorvex: no display to open the window on"},
      {"silent display", {"-display", ":65000"}, {}, 1, "Quorvex: cannot open the X display \":65000\""},
  };
  for (const auto& c : kCases) {
    QTemporaryDir home;
    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.remove("QT_QPA_PLATFORM");
    for (const QString& name : c.unset) environment.remove(name);
    viewer.setProcessEnvironment(environment);
    // Merging the channels lets one read find the text whichever stream it was written to.
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(QUORVEX_VIEWER_EXE, c.arguments);
    ASSERT_TRUE(viewer.waitForFinished(15000)) << c.what;
    const QString output = QString::fromUtf8(viewer.readAll());
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << c.what << ": " << output.toStdString();
    EXPECT_EQ(viewer.exitCode(), c.exitCode) << c.what;
    EXPECT_TRUE(output.startsWith(c.startOfOutput)) << c.what << ": " << output.toStdString();
    if (c.exitCode != 0) {
      // An error is exactly one line, ending in a newline; the help text may be longer.
      EXPECT_EQ(output.count('\n'), 1) << c.what << ": " << output.toStdString();
    }
    // Hidden entries count too: a run that ends this early must leave no settings or cache folder
    // in the home.
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << c.what;
  }
}

}  // namespace
}  // namespace quorvex::viewer
