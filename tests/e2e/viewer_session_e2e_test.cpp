/*
 * Runs the viewer's session screen against a host and relay on loopback and checks what a person
 * at either end would notice: pixels, PIN feedback, files, clipboard text and the end of a
 * session. Work crosses threads and sockets, so the tests wait with waitUntil() for a state and
 * then assert on it. Many waits also stop when leftWith is set, so that a session that ends early
 * fails at once with its message rather than after the full timeout. The forged-answer test builds
 * its own OpenSession, because there the relay leads to a ForgedHost rather than to the real host.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <fstream>
#include <random>

#include "tests/e2e/forged_host.hpp"
#include "tests/e2e/session_loopback.hpp"
#include "tests/e2e/viewer_session_fixture.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/host/services/xlib_clipboard_peer.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "viewer/app/screens/dashboard/desktop_2fa_approval_wait.hpp"
#include "viewer/app/screens/session/remote_session_screen.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using viewer::RemoteSessionScreen;
using viewer::RemoteSessionViewModel;
namespace texts = viewer::session_texts;


TEST_F(ViewerSessionEndToEnd, CorrectPinUnlocksAndTheCanvasShowsTheHostsScreen) {
  auto open = unlockedSession();
  ASSERT_TRUE(open);
  // Step 4 belongs to a session that has got through to the PIN and past it; the forged-answer
  // test expects a refused session to stay at step 1.
  EXPECT_EQ(open->session().connection().connectStep(), 4);
  auto& canvas = open->screen->canvas();
  // A decoded frame and a painted one are separate events, so both are required before the pixels
  // are read.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto frame = open->session().latestFrame();
        return frame && canvas.paintedFrames() > 0;
      },
      20s))
      << "no decoded frame was drawn";
  // The wait has just seen a frame, so the pointer can be followed without another null check.
  const auto frame = open->session().latestFrame();
  EXPECT_EQ(frame->width, system.options().screenWidth);
  EXPECT_EQ(frame->height, system.options().screenHeight);
  EXPECT_EQ(open->session().remoteLogicalWidth(), system.options().screenWidth);

  const QImage shot = canvas.grab().toImage();
  // The canvas keeps the host's aspect ratio and fills the rest with background, so the sample
  // point comes from the picture's own rectangle and not from the widget's size.
  const QRectF picture =
      viewer::computeLetterboxedVideoRect(canvas.width(), canvas.height(), open->session().remoteAspect());
  const QColor centre = shot.pixelColor(picture.center().toPoint());
  // These are the three bytes of the fixture's kHostColour, 0x2f6fd0. Video coding and colour
  // conversion shift values slightly, hence the margin: red 0x2f is 47, so 35 to 59 passes.
  EXPECT_NEAR(centre.red(), 0x2f, 12);
  EXPECT_NEAR(centre.green(), 0x6f, 12);
  EXPECT_NEAR(centre.blue(), 0xd0, 12);
  // The corner must lie in a letterbox bar. That depends on the fixture's window size and the
  // host's aspect ratio differing enough to leave a bar there.
  EXPECT_EQ(shot.pixel(1, 1), viewer::RemoteCanvasWidget::kBackground);
  saveScreenshot(*open->screen, "viewer-session-live-canvas.png");

  // Frames keep coming as the host's screen changes.
  ASSERT_TRUE(system.paintHostScreen(0xd04020));
  // The new colour is far from the old one in both tested channels, so a stale frame cannot pass:
  // red goes from 47 to 208 and blue from 208 to 32, while the margin is 16.
  ASSERT_TRUE(waitUntil(
      [&] {
        // The canvas is grabbed afresh on each try, but the picture rectangle is the one computed
        // above, which holds while the canvas keeps its size.
        const QColor now = canvas.grab().toImage().pixelColor(picture.center().toPoint());
        return std::abs(now.red() - 0xd0) < 16 && std::abs(now.blue() - 0x20) < 16;
      },
      10s))
      << "the canvas did not follow the host's screen";
  // The ping may have been answered long before this line, so the wait runs only if no value is
  // there yet.
  EXPECT_TRUE(open->session().latencyMs() || waitUntil([&] { return open->session().latencyMs().has_value(); }, 5s))
      << "the control ping measured nothing";
}

// Follows the host's count of attempts through the viewer: each refused PIN shows up as one shake,
// and the fifth brings the lock-out.
TEST_F(ViewerSessionEndToEnd, WrongPinsShowTheAttemptsAndTheLockoutCountsDownOnThePinPad) {
  auto open = openSession();
  ASSERT_TRUE(open);
  // The wait ends on a PIN request or on the session's end; the assertion after it tells the two
  // apart.
  ASSERT_TRUE(waitUntil([&] { return open->session().pin().visible() || open->leftWith; }, 20s));
  ASSERT_FALSE(open->leftWith) << open->leftText();
  // Whatever PIN the options carry, this one differs from it: "222222" is used just when the real
  // PIN is "111111".
  const std::string wrong = system.options().pin == "111111" ? "222222" : "111111";
  typePin(*open, wrong);
  ASSERT_TRUE(waitUntil([&] { return open->shakes == 1 || open->leftWith; }, 20s)) << open->leftText();
  // One of five attempts is spent, and the pad is empty again. Digits left on it would run into
  // the next PIN typed.
  EXPECT_EQ(open->session().pin().attemptsRemaining(), 4);
  EXPECT_EQ(open->session().pin().digitCount(), 0);
  saveScreenshot(*open->screen, "viewer-session-wrong-pin.png");
  // Each round waits for its own shake before the next PIN is typed, so the digits of two attempts
  // cannot mix. Shakes started at 1, so the count equals the attempt number.
  for (int attempt = 2; attempt <= 5 && !open->leftWith; ++attempt) {
    typePin(*open, wrong);
    ASSERT_TRUE(waitUntil([&] { return open->shakes == attempt || open->leftWith; }, 20s));
  }
  // The host locks the PIN and ends the connection; the PIN pad stays and counts down.
  ASSERT_TRUE(waitUntil([&] { return open->session().pin().lockoutRemainingSec().has_value() || open->leftWith; }, 10s));
  ASSERT_FALSE(open->leftWith) << "the lock-out left at once: " << open->leftText();
  // leftWith is empty here, so the wait ended because the lock-out had a value, and the
  // dereference holds. The countdown is read soon after it appears, so nearly the whole minute
  // must still be left.
  EXPECT_GE(*open->session().pin().lockoutRemainingSec(), 59);
  EXPECT_TRUE(open->session().pin().visible());
  EXPECT_FALSE(open->session().unlocked());
  saveScreenshot(*open->screen, "viewer-session-pin-lockout-live.png");
}

// Covers a large file, an empty one and one just past a power of two, and compares content as well
// as notices.
TEST_F(ViewerSessionEndToEnd, FilesArriveByteIdenticalInTheHostsDownloadFolder) {
  auto open = unlockedSession();
  ASSERT_TRUE(open);
  TempDir files;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 generator(11);
  // Returns the path to send and a copy of the bytes, so the later comparison does not depend on
  // the source file.
  auto write = [&](const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = char(generator());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before it is sent.
    std::ofstream(files / name, std::ios::binary) << bytes;
    return std::make_pair(QString::fromStdString((files / name).string()), bytes);
  };
  // Neither non-empty size is a multiple of 16 KiB: this one is 192 times 16,384 plus 17 bytes,
  // and odd.bin is 16,384 plus 1. Both therefore end in a short remainder. The name also tests a
  // space and non-ASCII letters.
  const auto big = write("사진 묶음.bin", 3 * 1024 * 1024 + 17);
  const auto empty = write("empty.txt", 0);
  const auto odd = write("odd.bin", 16'385);
  // A latency value means a ping has made the round trip, so the connection carries data both ways
  // before the files go out.
  ASSERT_TRUE(waitUntil([&] { return open->session().latencyMs().has_value(); }, 10s));
  // odd.bin has to stay last, since the wait below takes its notice as the end of the whole batch.
  open->session().transfers().sendFiles({big.first, empty.first, odd.first});
  // The last file's notice comes last: the channel is ordered and the host answers in turn.
  const QString lastNotice =
      QStringLiteral("✅ 전송 완료: ") + QString::fromStdString((system.hostDownloadFolder() / "odd.bin").string());
  ASSERT_TRUE(waitUntil(
      [&] {
        return open->leftWith || std::find(open->toasts.begin(), open->toasts.end(), lastNotice) != open->toasts.end();
      },
      60s))
      << "notices: " << open->toasts.size() << "; " << open->leftText();
  for (const auto& [name, bytes] : {std::pair{std::string("사진 묶음.bin"), big.second}, {"odd.bin", odd.second}}) {
    const auto saved = system.hostDownloadFolder() / name;
    std::ifstream in(saved, std::ios::binary);
    ASSERT_TRUE(in.good()) << saved;
    const std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received.size(), bytes.size()) << name;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing megabytes of binary data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(received == bytes) << name << " arrived changed";
    const QString notice = QStringLiteral("✅ 전송 완료: ") + QString::fromStdString(saved.string());
    EXPECT_NE(std::find(open->toasts.begin(), open->toasts.end(), notice), open->toasts.end())
        << notice.toStdString();
  }
  // An empty file goes out as a start and an end, and lands as one, with one notice.
  const auto savedEmpty = system.hostDownloadFolder() / "empty.txt";
  EXPECT_TRUE(std::filesystem::exists(savedEmpty));
  EXPECT_EQ(std::filesystem::file_size(savedEmpty), 0u);
  const QString emptyNotice = QStringLiteral("✅ 전송 완료: ") + QString::fromStdString(savedEmpty.string());
  EXPECT_EQ(std::count(open->toasts.begin(), open->toasts.end(), emptyNotice), 1) << open->toasts.front().toStdString();
  // A success notice for one file could hide a warning about another, so the whole list is
  // searched for warnings.
  EXPECT_EQ(std::count_if(open->toasts.begin(), open->toasts.end(),
                          [](const QString& toast) { return toast.startsWith(QStringLiteral("⚠️")); }),
            0);
  EXPECT_FALSE(open->session().transfers().sending());
}

TEST_F(ViewerSessionEndToEnd, ClipboardCrossesBothWaysWithoutEcho) {
  auto open = unlockedSession();
  ASSERT_TRUE(open);
  // Acts as another program on the host's X display. The viewer's side is the clipboard of this
  // test process, so the two ends are separate clipboards.
  XlibClipboardPeer hostUser(system.hostDisplayName());
  ASSERT_TRUE(hostUser.connected());

  // Viewer → host.
  const QString toHost = QStringLiteral("뷰어에서 복사 ✂️ 😀");
  QGuiApplication::clipboard()->setText(toHost);
  // A paste answered before the text arrives shows the old content, so each try asks again and
  // gives that request up to 500 ms.
  ASSERT_TRUE(waitUntil(
      [&] {
        hostUser.requestPaste();
        waitUntil([&] { return hostUser.pasted().has_value(); }, 500ms);
        const auto pasted = hostUser.pasted();
        // The result is an optional inside an optional: first there must be an answer, then the
        // answer must hold text, and then the text is compared.
        return pasted && *pasted && **pasted == toHost.toStdString();
      },
      10s))
      << "the viewer's text did not reach the host's clipboard";

  // Host → viewer, and not back again.
  const std::string fromHost = "호스트에서 복사 📋 🎉";
  hostUser.copy(fromHost);
  // Ownership has to be seen first, or the final check that it was kept would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return hostUser.owns(); }, 3s));
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().toStdString() == fromHost; }, 10s))
      << "the host's text did not reach the viewer";
  // Were the text sent back, the host would take the selection over to write it.
  runEventsFor(2s);
  EXPECT_TRUE(hostUser.owns()) << "the host's own text came back to it";
}

// A host on the relay that answers with forged answers: signed by another key, with an SDP
// other than the one signed, or with no fingerprint at all.
TEST_F(ViewerSessionEndToEnd, ForgedAnswersEndTheSessionBeforeAnyPin) {
  std::string failure;
  // One forger serves all the forgeries. It signs in with the loopback account, so the relay
  // treats it as a device of that account.
  const auto forger = ForgedHost::join(system.relayPort(), SessionLoopback::kEmail, SessionLoopback::kPassword, failure);
  ASSERT_TRUE(forger) << failure;
  // (A "hostDtlsFp" that contradicts the SDP is refused the same way; this relay does not
  // pass that key on, so the view model's tests cover it.)
  for (const ForgedHost::Forgery& forgery : ForgedHost::forgeries()) {
    // Names the forgery in any failure inside the loop, as the assertions are the same for each.
    SCOPED_TRACE(forgery.name);
    const auto& device = forger->device();
    // The viewer is given the forger's real key and fingerprint, so the refusal must come from the
    // answer itself and not from a mismatched device entry.
    viewer::RemoteHostDevice forged{device.deviceId, "가짜 호스트", "linux", device.publicKey, device.fingerprint, true, ""};
    // The forger's connection is approved like any other host's.
    auto open = std::make_unique<OpenSession>();
    {
      // openSession() pairs its approval with system.host(), so the request and its approval are
      // carried out here for the forger's device. The wait object is needed only until the screen
      // has been built.
      viewer::Desktop2faApprovalWait wait(system.viewer());
      std::optional<viewer::SessionApproval> approval;
      QObject::connect(&wait, &viewer::Desktop2faApprovalWait::requestCreated, [&](const QString& shortCode) {
        relay::testing::httpRequest(system.relayPort(), "POST", "/v1/remote/2fa/approve",
                                    Json{{"shortCode", shortCode.toStdString()}}.dump(), system.approverToken(),
                                    {{"Content-Type", "application/json"}});
      });
      QObject::connect(&wait, &viewer::Desktop2faApprovalWait::approved,
                       [&](const viewer::SessionApproval& a) { approval = a; });
      // Started after both connections are made, so that neither signal can be missed.
      wait.start(device.deviceId);
      ASSERT_TRUE(waitUntil([&] { return approval.has_value(); }, 20s)) << "no approval for the forger";
      open->screen = std::make_unique<RemoteSessionScreen>(system.viewer(), forged, *approval);
    }
    OpenSession* raw = open.get();
    QObject::connect(open->screen.get(), &RemoteSessionScreen::left,
                     [raw](const QString& message) { raw->leftWith = message; });
    std::optional<Json> offer;
    // The assignment inside the predicate keeps the offer, as the name takeOffer suggests it is
    // handed out once.
    ASSERT_TRUE(waitUntil([&] { return (offer = forger->takeOffer()).has_value(); }, 20s))
        << "the offer never reached the forger";
    forger->answer(*offer, forgery);
    ASSERT_TRUE(waitUntil([&] { return open->leftWith.has_value(); }, 10s)) << "the forged answer was not refused";
    EXPECT_EQ(open->leftText(), forgery.notice);
    EXPECT_FALSE(open->session().pin().visible()) << "a PIN was asked of a forged host";
    // The session must stop at the check of the answer, without moving on to a later step.
    EXPECT_EQ(open->session().connection().connectStep(), 1);
    // The viewer's socket writes on the event loop, so it keeps running while the forger waits.
    EXPECT_TRUE(waitUntil([&] { return forger->takeHangup(); }, 10s)) << "the forger was not told";
  }
}

TEST_F(ViewerSessionEndToEnd, HangupsFromEitherSideEndBothAndTheNextSessionWorks) {
  // The viewer hangs up: the host is idle again.
  auto first = unlockedSession();
  ASSERT_TRUE(first);
  // Shows that the idle check can fail during a session; otherwise the wait for idle after the
  // hangup would mean little.
  EXPECT_FALSE(system.hostIsIdleOnline()) << "the host does not show the session";
  first->session().hangupAndPop();
  // No wait is needed, as the screen reports leaving within the call. An empty message differs
  // from "(still open)", which would mean that no signal came.
  EXPECT_EQ(first->leftText(), "");
  EXPECT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 10s)) << system.hostStatus().dump();
  first.reset();

  // The host ends the next session by itself (a newer offer of this viewer replaces it): the
  // viewer learns of it through the connection at once.
  auto second = unlockedSession();
  ASSERT_TRUE(second);
  // openSession() returns without waiting for a PIN, so little time passes between the replacing
  // offer and the start of the timer.
  auto third = openSession();
  ASSERT_TRUE(third);
  QElapsedTimer sinceReplaced;  // the replacing offer has just gone out
  sinceReplaced.start();
  ASSERT_TRUE(waitUntil([&] { return second->leftWith.has_value(); }, 5s)) << "the replaced session stayed open";
  // The 5 s wait finds out whether the session ends at all; this tighter bound checks that the
  // news came quickly.
  EXPECT_LT(sinceReplaced.elapsed(), 1'500) << "the host's end took long to reach the viewer";
  EXPECT_EQ(second->leftText(), texts::kHostHungUp);

  // The replacing session unlocks as usual.
  ASSERT_TRUE(waitUntil([&] { return third->session().pin().visible() || third->leftWith; }, 20s))
      << third->leftText();
  typePin(*third, system.options().pin);
  ASSERT_TRUE(waitUntil([&] { return third->session().unlocked() || third->leftWith; }, 20s)) << third->leftText();
  // The wait also ends if the session closes, so the unlock is checked by itself before hanging
  // up.
  ASSERT_TRUE(third->session().unlocked());
  third->session().hangupAndPop();
  EXPECT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 10s)) << system.hostStatus().dump();
}

}  // namespace
}  // namespace quorvex::testing
