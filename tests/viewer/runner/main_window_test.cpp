// The window as the application sees it through the desktop_window channel, rendered
// offscreen with a fake keyboard and input source: the method table, full screen, the focus
// guard following focus, drops and the file picker.
#include "viewer/runner/main_window.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>

#include "tests/fixtures/fake_input_source_service.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/viewer/runner/fake_keyboard_grab.hpp"
#include "viewer/app/channel/desktop_window_channel.hpp"
#include "viewer/app/screens/session/desktop_window_bridge.hpp"
#include "viewer/runner/file_picker.hpp"
#include "viewer/runner/toolkit_translations.hpp"

namespace quorvex::viewer {
namespace {

using quorvex::testing::FakeInputSourceService;
using quorvex::testing::FakeKeyboardGrab;
using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;
using namespace std::chrono_literals;

// Tests reach the window by two routes: call() sends one raw method call as the application, while
// the bridge is the application's own object and turns the window's events into signals. The fakes
// belong to the window, but their state is shared with the fixture, so a test can read what the
// window did to the keyboard and the input source, or change the source behind its back.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    // Starting on a source other than the one the guard selects makes both the switch away and the
    // return visible.
    source->currentId = "hangul";
    // The lambda reads the two shared states, which exist already because default member
    // initialisers run before the constructor's body.
    window = std::make_unique<MainWindow>([this](QWidget&) {
      WindowPlatform platform;
      platform.keyboardGrab = std::make_unique<FakeKeyboardGrab>(keyboard);
      platform.inputSource = std::make_unique<FakeInputSourceService>(source);
      return platform;
    });
    // The bridge needs the window's messenger, so it comes second; it is attached before the
    // window is shown, ready for the first focus change.
    bridge = std::make_unique<DesktopWindowBridge>(window->messenger());
    bridge->attach();
    window->show();
    window->activateWindow();
    // Activation takes effect only later, and the guard depends on it. A constructor cannot use
    // ASSERT, so a failure is recorded here and the test still runs.
    EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
  }

  // A call the application makes, answered.
  channel::MethodResult call(const QString& method, const QVariant& arguments = {}) {
    // A channel for the application's end is made for each call. It goes through the window, so
    // call() must not be used once a test has destroyed the window.
    channel::MethodChannel application(desktop_window::kChannelName, window->messenger(),
                                       channel::BinaryMessenger::Side::Application);
    std::optional<channel::MethodResult> result;
    application.invokeMethod(method, arguments, [&](const channel::MethodResult& r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << method.toStdString();
    // After a timeout the caller gets an error result, so its own check fails instead of an empty
    // optional being read.
    return result.value_or(channel::MethodResult::error("no answer"));
  }

  void setCanvasActive(const QVariant& arguments) {
    // The window answers true even to arguments it cannot use, as the lenient test shows with a
    // list and with no arguments.
    EXPECT_EQ(call("setRemoteCanvasActive", arguments).value(), QVariant(true));
  }

  // Shared ownership keeps both states readable after the window and its fakes are gone.
  std::shared_ptr<FakeKeyboardGrab::State> keyboard = std::make_shared<FakeKeyboardGrab::State>();
  std::shared_ptr<FakeInputSourceService::State> source = std::make_shared<FakeInputSourceService::State>();
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DesktopWindowBridge> bridge;
};

TEST_F(MainWindowTest, TitleAndMinimumSize) {
  EXPECT_EQ(window->windowTitle(), "Quorvex");
  EXPECT_EQ(window->minimumSize(), QSize(860, 580));
  EXPECT_NE(window->centralWidget(), nullptr) << "the application's root fills the window";
}

TEST_F(MainWindowTest, SetRemoteCanvasActiveReadsItsArgumentsLeniently) {
  // All rows run in order on one window, so each depends on those before it. Row two sets the
  // Korean setting to false, row three omits it and false stays, row four offers the number 1,
  // which is ignored. A missing or unusable "active" counts as false, yet the setting beside it is
  // still taken: row five turns the canvas off and the setting on.
  const struct {
    const char* name;
    QVariant arguments;
    bool active;
    bool cmdSpaceTogglesKorean;
  } steps[] = {
      {"only active keeps the setting", QVariantMap{{"active", true}}, true, true},
      {"both keys", QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", false}}, true, false},
      {"only active again keeps false", QVariantMap{{"active", true}}, true, false},
      {"a setting that is not a bool is ignored", QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", 1}}, true,
       false},
      {"active missing", QVariantMap{{"cmdSpaceTogglesKorean", true}}, false, true},
      {"active not a bool", QVariantMap{{"active", 1}}, false, true},
      {"back on", QVariantMap{{"active", true}}, true, true},
      {"arguments that are not a map", QVariantList{true}, false, true},
      {"no arguments", QVariant(), false, true},
  };
  for (const auto& step : steps) {
    setCanvasActive(step.arguments);
    EXPECT_EQ(window->isRemoteCanvasActive(), step.active) << step.name;
    EXPECT_EQ(window->cmdSpaceTogglesKorean(), step.cmdSpaceTogglesKorean) << step.name;
    // The guard equals the active flag here only because the window keeps the focus throughout.
    EXPECT_EQ(window->focusGuard().isEngaged(), step.active) << step.name;
  }
}

TEST_F(MainWindowTest, TheGuardFollowsTheCanvasAndTheWindowsFocus) {
  QSignalSpy blur(bridge.get(), &DesktopWindowBridge::windowBlur);
  setCanvasActive(QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", true}});
  EXPECT_TRUE(keyboard->held);
  EXPECT_EQ(source->currentId, "xkb:us::eng");

  // A second top-level window takes the focus while the canvas stays active, so focus alone must
  // release the guard.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return blur.count() == 1; })) << "another window took focus";
  EXPECT_FALSE(keyboard->held);
  EXPECT_EQ(source->currentId, "hangul") << "the user's own source comes back";

  // No new call is made: the canvas was never closed, so regaining focus has to be enough to
  // engage again.
  window->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return window->focusGuard().isEngaged(); }));
  EXPECT_TRUE(keyboard->held);
  EXPECT_EQ(source->currentId, "xkb:us::eng");

  // This time the window keeps its focus and only the canvas goes, which must be announced in the
  // same way.
  setCanvasActive(QVariantMap{{"active", false}, {"cmdSpaceTogglesKorean", true}});
  ASSERT_TRUE(waitUntil([&] { return blur.count() == 2; })) << "the canvas closing is a blur too";
  EXPECT_FALSE(keyboard->held);
}

TEST_F(MainWindowTest, KoreanSelectedLocallyWhileEngagedIsSwitchedBackAndReported) {
  QSignalSpy ime(bridge.get(), &DesktopWindowBridge::localImeIntercepted);
  setCanvasActive(QVariantMap{{"active", true}, {"cmdSpaceTogglesKorean", true}});
  // Engaging changes the input source itself, and notifications are suppressed around that. A
  // switch made too early would be swallowed along with the guard's own, so the test waits until
  // they count again.
  ASSERT_TRUE(waitUntil([&] { return !window->focusGuard().isSuppressingInputSourceNotifications(); }));
  source->switchTo("hangul");
  ASSERT_TRUE(waitUntil([&] { return ime.count() == 1; }));
  EXPECT_EQ(source->currentId, "xkb:us::eng");
}

TEST_F(MainWindowTest, FullScreenAnswersFirstAndAnnouncesTheChangeAfter) {
  QStringList order;
  // Answers and announcements go into one list, since separate flags could not show which came
  // first.
  QObject::connect(bridge.get(), &DesktopWindowBridge::fullScreenChanged,
                   [&](bool full) { order.append(full ? "changed:true" : "changed:false"); });
  EXPECT_EQ(call("isFullScreen").value(), QVariant(false));

  // The answer names the state being entered, not the one being left: true on the first toggle,
  // false on the second.
  bridge->toggleFullScreen([&](bool entering) { order.append(entering ? "answer:true" : "answer:false"); });
  ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (QStringList{"answer:true", "changed:true"}));
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_EQ(call("isFullScreen").value(), QVariant(true));

  bridge->toggleFullScreen([&](bool entering) { order.append(entering ? "answer:true" : "answer:false"); });
  ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
  // Skips the first toggle's two entries and leaves the pair of the second.
  EXPECT_EQ(order.mid(2), (QStringList{"answer:false", "changed:false"}));
  EXPECT_FALSE(window->isFullScreen());
}

TEST_F(MainWindowTest, UnknownMethodsAreNotImplemented) {
  // Comparing the kind keeps this apart from the error that call() returns when no answer comes.
  EXPECT_EQ(call("openSpotlight").kind(), channel::MethodResult::Kind::NotImplemented);
}

TEST_F(MainWindowTest, GoingAwayReleasesTheGuardSilentlyAndLaterCallsAnswerNull) {
  QSignalSpy blur(bridge.get(), &DesktopWindowBridge::windowBlur);
  setCanvasActive(QVariantMap{{"active", true}});
  EXPECT_TRUE(keyboard->held);
  // Made while the window still exists, because the messenger is reached through it; the call
  // itself is sent after the window is gone.
  channel::MethodChannel application(desktop_window::kChannelName, window->messenger(),
                                     channel::BinaryMessenger::Side::Application);
  window.reset();
  EXPECT_FALSE(keyboard->held) << "the guard is released when the window goes";
  EXPECT_EQ(source->currentId, "hangul");

  std::optional<channel::MethodResult> result;
  application.invokeMethod("isFullScreen", {}, [&](const channel::MethodResult& r) { result = r; });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(result->isSuccess());
  EXPECT_TRUE(result->value().isNull());
  // The bridge is still alive and would have seen a blur. Checking after the round trip above
  // gives a late one time to arrive.
  EXPECT_EQ(blur.count(), 0);
}

// Drag events are sent straight to the window, with no real pointer. Whether the window takes a
// drag is known at once from the event's accepted flag, while the hover and the file list reach
// the application later through the bridge, so tests have to wait for those.
class MainWindowDropTest : public MainWindowTest {
 protected:
  MainWindowDropTest() {
    // The temporary QFile closes at once and leaves an empty file. With the photos folder beside
    // it, a test can offer two local URLs that only the file system tells apart.
    QFile(folder.filePath("report.pdf")).open(QIODevice::WriteOnly);
    QDir(folder.path()).mkdir("photos");
  }

  // The caller owns the result. Extra URLs are placed before the named files, so a foreign address
  // can come first in the list.
  QMimeData* files(const QStringList& names, const QList<QUrl>& extra = {}) {
    auto* data = new QMimeData;
    QList<QUrl> urls = extra;
    for (const auto& name : names) urls.append(QUrl::fromLocalFile(folder.filePath(name)));
    data->setUrls(urls);
    return data;
  }

  bool dragEnter(QMimeData* data) {
    QDragEnterEvent event(QPoint(100, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the window has handled the event, so the flag can be read right
    // away.
    QCoreApplication::sendEvent(window.get(), &event);
    return event.isAccepted();
  }

  bool drop(QMimeData* data) {
    QDropEvent event(QPointF(100, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &event);
    return event.isAccepted();
  }

  QTemporaryDir folder;
  // A drag event only points at its data, so the data is held here for as long as the drag and its
  // drop need it.
  std::unique_ptr<QMimeData> data;
  // The base constructor has made the bridge by the time the spies are initialised, so they count
  // from the very first drag.
  QSignalSpy hover{bridge.get(), &DesktopWindowBridge::dragHover};
  QSignalSpy dropped{bridge.get(), &DesktopWindowBridge::filesDropped};
};

TEST_F(MainWindowDropTest, FilesAreTakenOnlyWhileARemoteScreenIsShown) {
  data.reset(files({"report.pdf"}));
  EXPECT_FALSE(dragEnter(data.get())) << "no remote screen, no drag";
  // Nothing can be waited for when no signal is expected, so events run for a short while before
  // the count is read.
  runEventsFor(30ms);
  EXPECT_EQ(hover.count(), 0);

  // The screen closes while a drag that it accepted is still over the window.
  setCanvasActive(QVariantMap{{"active", true}});
  EXPECT_TRUE(dragEnter(data.get()));
  setCanvasActive(QVariantMap{{"active", false}});
  EXPECT_FALSE(drop(data.get()));
  // One signal from entering and one from the drop; the drag refused at the start added none.
  ASSERT_TRUE(waitUntil([&] { return hover.count() == 2; }));
  EXPECT_FALSE(hover.at(1).at(0).toBool()) << "the drop still ends the hover";
  runEventsFor(30ms);
  EXPECT_EQ(dropped.count(), 0);
}

TEST_F(MainWindowDropTest, FoldersAreLeftOutOfADrop) {
  setCanvasActive(QVariantMap{{"active", true}});
  // Three URLs go in, the web address, photos and report.pdf, and only the last may come out.
  data.reset(files({"photos", "report.pdf"}, {QUrl("https://example.invalid/a.txt")}));
  EXPECT_TRUE(dragEnter(data.get()));
  ASSERT_TRUE(waitUntil([&] { return hover.count() == 1; }));
  // takeFirst empties the spy, so the entry read after the drop is the hover's end.
  EXPECT_TRUE(hover.takeFirst().at(0).toBool());

  EXPECT_TRUE(drop(data.get()));
  ASSERT_TRUE(waitUntil([&] { return dropped.count() == 1; }));
  EXPECT_EQ(dropped.takeFirst().at(0).toStringList(), QStringList{folder.filePath("report.pdf")});
  // Read without a wait of its own, so the hover's end has to be announced no later than the
  // files.
  EXPECT_FALSE(hover.takeFirst().at(0).toBool());
}

TEST_F(MainWindowDropTest, OnlyFoldersOrNoFilesAreRefused) {
  setCanvasActive(QVariantMap{{"active", true}});
  std::unique_ptr<QMimeData> web(files({}, {QUrl("https://example.invalid/a.txt")}));
  EXPECT_FALSE(dragEnter(web.get())) << "no file URLs, no drag";

  data.reset(files({"photos"}));
  // While dragging, the kind of URL decides; whether it names a folder is settled at the drop.
  EXPECT_TRUE(dragEnter(data.get())) << "a folder is a file URL while dragging";
  EXPECT_FALSE(drop(data.get())) << "but dropping only folders is refused";
  ASSERT_TRUE(waitUntil([&] { return hover.count() == 2; }));
  EXPECT_TRUE(hover.at(0).at(0).toBool());
  EXPECT_FALSE(hover.at(1).at(0).toBool());
  runEventsFor(30ms);
  EXPECT_EQ(dropped.count(), 0);
}

TEST_F(MainWindowDropTest, LeavingEndsTheHover) {
  setCanvasActive(QVariantMap{{"active", true}});
  data.reset(files({"report.pdf"}));
  // The result is not needed here, as the first hover signal already shows that the drag was
  // accepted.
  dragEnter(data.get());
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(window.get(), &leave);
  ASSERT_TRUE(waitUntil([&] { return hover.count() == 2; }));
  EXPECT_TRUE(hover.at(0).at(0).toBool());
  EXPECT_FALSE(hover.at(1).at(0).toBool());
}

class FilePickerTest : public MainWindowDropTest {
 protected:
  QFileDialog* waitForDialog() {
    // The request travels through the channel before a dialog opens, so there is none at first.
    // After a timeout this returns null, which callers check before using it.
    EXPECT_TRUE(waitUntil([&] { return window->filePicker().openDialog() != nullptr; }));
    return window->filePicker().openDialog();
  }
};

TEST_F(FilePickerTest, ChosenFilesComeBackInTheDialogsOrder) {
  QFile(folder.filePath("b.txt")).open(QIODevice::WriteOnly);
  std::optional<QStringList> picked;
  bridge->pickFiles([&](QStringList paths) { picked = paths; });
  QFileDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(texts::kFilePickerTitle));
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QString::fromUtf8("전송"));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles) << "several files, no folders";
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << "a sheet on the window, not the whole app";
  EXPECT_EQ(dialog->parentWidget(), window.get());

  // The names typed below have no folder, so the dialog must already be in the one that holds
  // them.
  dialog->setDirectory(folder.path());
  // The user types both names into the name field, as the dialog allows for several files.
  auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(nameField, nullptr);
  // Quotes separate several names. They are typed against the alphabet, report.pdf before b.txt,
  // so a sorted answer would fail.
  nameField->setText("\"report.pdf\" \"b.txt\"");
  // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so the
  // file dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
  EXPECT_EQ(*picked, (QStringList{folder.filePath("report.pdf"), folder.filePath("b.txt")}));
}

TEST_F(FilePickerTest, CancellingAnswersEmpty) {
  std::optional<QStringList> first, second;
  bridge->pickFiles([&](QStringList paths) { first = paths; });
  QFileDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  // Asked for while the first dialog is open: it must neither replace that dialog nor go
  // unanswered.
  bridge->pickFiles([&](QStringList paths) { second = paths; });
  runEventsFor(30ms);
  EXPECT_EQ(window->filePicker().openDialog(), dialog) << "one picker at a time";
  dialog->reject();
  // Both callbacks have to run, but the test leaves open whether the second is answered at once or
  // when the dialog closes.
  ASSERT_TRUE(waitUntil([&] { return first && second; }));
  EXPECT_TRUE(first->isEmpty());
  EXPECT_TRUE(second->isEmpty());
}

// Qt's own texts in the dialog are Korean once the viewer has loaded the toolkit's
// translations, and the dialog wears the window's dark theme at a size that cuts nothing off.
// With QUORVEX_SCREENSHOT_DIR set, the dialog is saved there as file_picker.png.
TEST_F(FilePickerTest, SpeaksKoreanAndMatchesTheDarkWindow) {
  // The temporary folder holds no translations, so this call takes the failing path; the real ones
  // are loaded next, before any dialog is built.
  EXPECT_TRUE(installToolkitTranslations(*QCoreApplication::instance(), folder.path()).contains(folder.path()))
      << "a folder without the translations is named in the warning";
  ASSERT_EQ(installToolkitTranslations(*QCoreApplication::instance()), QString());

  // A long name with wide letters, spaces and brackets puts pressure on the column widths, and it
  // is the third entry the list is expected to show.
  QFile(folder.filePath("2026 결산 보고서 (최종본).xlsx")).open(QIODevice::WriteOnly);
  bridge->pickFiles([](QStringList) {});
  QFileDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(folder.path());
  runEventsFor(100ms);

  auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("취소"));
  // This label is the picker's own, not Qt's translation of "Open".
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8("전송"));
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    auto* label = dialog->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    const QString text = label->text();
    // One Korean letter is enough, so the test does not depend on the exact wording of Qt's
    // translations.
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Hangul; }))
        << name << ": " << text.toStdString();
  }

  // Lightness runs from 0 to 255. With the list's background at 59 at most and its text at 201 at
  // least, the two stay 142 or more apart.
  EXPECT_LT(dialog->palette().color(QPalette::Window).lightness(), 60);
  auto* files = dialog->findChild<QTreeView*>("treeView");
  ASSERT_NE(files, nullptr);
  EXPECT_LT(files->palette().color(QPalette::Base).lightness(), 60);
  EXPECT_GT(files->palette().color(QPalette::Text).lightness(), 200);

  auto* splitter = dialog->findChild<QSplitter*>("splitter");
  ASSERT_NE(splitter, nullptr);
  // value(0) gives 0 when there is no such pane, so the check fails rather than reading out of
  // range.
  EXPECT_GE(splitter->sizes().value(0), 150) << "the places are not cut off";
  // The file model fills in the background. Three rows are photos, report.pdf and the spreadsheet;
  // measuring earlier could miss some of them.
  ASSERT_TRUE(waitUntil([&] { return files->model()->rowCount(files->rootIndex()) == 3; }));
  const QHeaderView* header = files->header();
  // Row 0, column 2 is the kind of the first entry, so its text shows that the folder is sorted
  // ahead of the files.
  const QModelIndex photos = files->model()->index(0, 2, files->rootIndex());
  EXPECT_EQ(photos.data().toString(), QString::fromUtf8("폴더")) << "folders come first";
  // Sizes, kinds and dates are shown whole, their headings too.
  const QAbstractItemModel* model = files->model();
  // Starts at 1 because column 0 holds the names, which are not required to fit.
  for (int column = 1; column < header->count(); ++column) {
    QStringList shown{model->headerData(column, Qt::Horizontal).toString()};
    for (int row = 0; row < model->rowCount(files->rootIndex()); ++row) {
      shown << model->index(row, column, files->rootIndex()).data().toString();
    }
    for (const QString& text : shown) {
      // The text must be narrower than its column, not just equal: 80 pixels of text in a column
      // of 80 leaves no room for the cell's margins.
      EXPECT_LT(files->fontMetrics().horizontalAdvance(text), header->sectionSize(column)) << text.toStdString();
    }
  }

  if (const QByteArray shots = qgetenv("QUORVEX_SCREENSHOT_DIR"); !shots.isEmpty()) {
    // Gives the dialog time to finish painting. The result of saving is not checked, so an
    // unwritable folder does not fail the test.
    runEventsFor(200ms);
    dialog->grab().save(QString::fromUtf8(shots) + "/file_picker.png");
  }
  // Ends the open request before the fixture takes the window down.
  dialog->reject();
}

}  // namespace
}  // namespace quorvex::viewer
