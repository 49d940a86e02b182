#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include "tests/e2e/browser_remote.hpp"
#include "tests/e2e/forged_host.hpp"
#include "tests/e2e/program_runner.hpp"
#include "tests/e2e/viewer_session_fixture.hpp"
#include "tests/fixtures/x11_input_observer.hpp"
#include "tests/host/services/xlib_clipboard_peer.hpp"
#include "tests/fixtures/openssl_cli.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "viewer/app/screens/dashboard/desktop_2fa_approval_wait.hpp"

namespace quorvex::testing {
namespace {

using Json = nlohmann::json;

constexpr int kHostWidth = 1280;
constexpr int kHostHeight = 720;

SessionLoopback::Options browserHost() {
  SessionLoopback::Options options;
  options.screenWidth = kHostWidth;
  options.screenHeight = kHostHeight;
  return options;
}

std::string screenshotDir() {
  const char* dir = std::getenv("QUORVEX_SCREENSHOT_DIR");
  return dir != nullptr ? dir : "";
}

// A person in Debian's headless chromium on the relay's /app/: signs in, the browser
// registers itself, a second device approves the connection, the PIN unlocks it, and the
// clicks, keys, clipboard and files arrive on the real host daemon's X screen.
class BrowserViewerEndToEnd : public ViewerSessionEndToEnd {
 protected:
  BrowserViewerEndToEnd() : ViewerSessionEndToEnd(browserHost()) {}

  void SetUp() override {
    ViewerSessionEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    observer = std::make_unique<X11InputObserver>(system.hostDisplayName(), kHostWidth, kHostHeight);
    ASSERT_TRUE(observer->connected());
    observer->fill(kHostColour);
    relayUrl = "http://127.0.0.1:" + std::to_string(system.relayPort());
    browser = std::make_unique<BrowserRemote>(relayUrl, std::map<std::string, std::string>{
                                                            {"QUORVEX_SCREENSHOT_DIR", screenshotDir()}});
    ASSERT_TRUE(browser->ready()) << browser->failure();
  }

  Json step(const Json& command, std::chrono::milliseconds timeout = 60s, const std::function<void()>& meanwhile = {}) {
    Json answer = browser->run(command, timeout, meanwhile);
    EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " → " << answer.dump(1);
    return answer;
  }

  // A second signed-in device of the account confirms the code, as a person at a phone would.
  void approveFromSecondDevice(const std::string& shortCode) {
    const auto approved = relay::testing::httpRequest(system.relayPort(), "POST", "/v1/remote/2fa/approve",
                                                      Json{{"shortCode", shortCode}}.dump(), system.approverToken(),
                                                      {{"Content-Type", "application/json"}});
    ASSERT_EQ(approved.status, 200u) << approved.body;
  }

  // Connect, approve, PIN: the unlocked session's size.
  Json unlockedBrowserSession(bool wrongPinFirst = false) {
    const Json connected = step({{"command", "connect"}, {"deviceId", system.host().deviceId}});
    const std::string code = connected.value("shortCode", "");
    EXPECT_EQ(code.size(), 6u) << connected.dump();
    approveFromSecondDevice(code);
    step({{"command", "waitPinPad"}});
    if (wrongPinFirst) {
      // A wrong PIN: the host refuses the proof and says how many tries are left.
      step({{"command", "typePin"}, {"pin", "000000"}});
      const Json hint = step({{"command", "waitPinHint"}, {"contains", "남은 기회: 4회"}});
      EXPECT_EQ(hint.value("hint", ""), "비밀번호가 일치하지 않습니다 (남은 기회: 4회)");
    }
    step({{"command", "typePin"}, {"pin", system.options().pin}});
    return step({{"command", "waitUnlocked"}});
  }

  std::optional<std::string> waitForSeen(const std::string& pattern, std::chrono::milliseconds timeout = 15s) {
    const std::regex wanted(pattern);
    std::optional<std::string> found;
    waitUntil(
        [&] {
          observer->collect();
          for (const std::string& seen : observer->seen()) {
            if (std::regex_match(seen, wanted)) found = seen;
          }
          return found.has_value();
        },
        timeout);
    return found;
  }

  std::vector<std::string> pressesSeen() const {
    std::vector<std::string> presses;
    for (const std::string& seen : observer->seen()) {
      if (seen.rfind("press ", 0) == 0) presses.push_back(seen);
    }
    return presses;
  }

  Json accountDevices() {
    return relay::testing::httpRequest(system.relayPort(), "GET", "/v1/remote/devices", "", system.approverToken())
        .json()
        .value("devices", Json::array());
  }

  // The colour the browser shows at the middle of the picture, once it is close to `rgb`.
  bool pictureShows(std::uint32_t rgb, Json* last) {
    return waitUntil(
        [&] {
          *last = browser->run({{"command", "videoColour"}, {"x", 0.5}, {"y", 0.5}});
          const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
          return last->value("ok", false) && near(last->value("r", -1), int(rgb >> 16)) &&
                 near(last->value("g", -1), int((rgb >> 8) & 0xff)) && near(last->value("b", -1), int(rgb & 0xff));
        },
        20s);
  }

  std::string relayUrl;
  std::unique_ptr<X11InputObserver> observer;
  std::unique_ptr<BrowserRemote> browser;
};

TEST_F(BrowserViewerEndToEnd, APersonWorksOnTheHostFromTheBrowser) {
  step({{"command", "open"}});
  const Json signedIn = step({{"command", "signIn"}, {"email", SessionLoopback::kEmail},
                               {"password", SessionLoopback::kPassword}, {"deviceName", "테스트 브라우저"}});
  EXPECT_EQ(signedIn.value("keyExtractable", true), false) << "the browser's private key can be read out";
  const std::string browserDeviceId = signedIn.value("viewerDeviceId", "");
  ASSERT_FALSE(browserDeviceId.empty()) << signedIn.dump();
  bool listed = false;
  for (const Json& device : accountDevices()) {
    if (device.value("deviceId", "") == browserDeviceId) {
      listed = true;
      EXPECT_EQ(device.value("platform", ""), "web");
      EXPECT_EQ(device.value("role", ""), "viewer");
      EXPECT_EQ(device.value("deviceName", ""), "테스트 브라우저");
    }
  }
  EXPECT_TRUE(listed) << "the browser is not a device of the account: " << accountDevices().dump();

  step({{"command", "waitHostOnline"}, {"deviceId", system.host().deviceId}});
  const Json size = unlockedBrowserSession(true);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(size.value("width", 0), kHostWidth);
  EXPECT_EQ(size.value("height", 0), kHostHeight);

  // The picture: the host's screen as it is, and as it changes.
  Json colour;
  EXPECT_TRUE(pictureShows(kHostColour, &colour)) << "the browser does not show the host's screen: " << colour.dump();
  observer->fill(0xd04a2f);
  EXPECT_TRUE(pictureShows(0xd04a2f, &colour)) << "the browser's picture did not follow the host: " << colour.dump();

  // A click lands on the host pixel under it.
  observer->forget();
  step({{"command", "click"}, {"x", 0.25}, {"y", 0.5}});
  const auto up = waitForSeen("button 1 up at .*");
  ASSERT_TRUE(up) << "no click reached the host";
  std::smatch at;
  ASSERT_TRUE(std::regex_search(*up, at, std::regex("(\\d+),(\\d+)")));
  EXPECT_NEAR(std::stoi(at[1]), kHostWidth / 4, 2) << *up;
  EXPECT_NEAR(std::stoi(at[2]), kHostHeight / 2, 2) << *up;

  // The other buttons, a drag and the wheel.
  observer->forget();
  step({{"command", "click"}, {"x", 0.5}, {"y", 0.25}, {"button", "right"}});
  EXPECT_TRUE(waitForSeen("button 3 up at .*")) << "a right click did not arrive";
  observer->forget();
  step({{"command", "drag"}, {"from", {0.2, 0.2}}, {"to", {0.4, 0.6}}});
  const auto dragged = waitForSeen("button 1 up at .*");
  ASSERT_TRUE(dragged) << "the drag's release did not arrive";
  EXPECT_TRUE(waitForSeen("drag to .*")) << "the pointer did not move with the button held";
  ASSERT_TRUE(std::regex_search(*dragged, at, std::regex("(\\d+),(\\d+)")));
  EXPECT_NEAR(std::stoi(at[1]), 0.4 * kHostWidth, 2) << *dragged;
  EXPECT_NEAR(std::stoi(at[2]), 0.6 * kHostHeight, 2) << *dragged;
  observer->forget();
  step({{"command", "wheel"}, {"x", 0.5}, {"y", 0.5}, {"deltaY", 120}});
  EXPECT_TRUE(waitForSeen("button 5 down at .*")) << "the wheel towards the user did not scroll down";

  // Keys typed on the canvas, and Hangul from the text bar.
  observer->focus();
  observer->forget();
  step({{"command", "typeKeys"}, {"text", "ab"}});
  ASSERT_TRUE(waitForSeen("press b")) << "keys typed in the browser did not arrive";
  EXPECT_EQ(pressesSeen(), (std::vector<std::string>{"press a", "press b"}));
  observer->forget();
  step({{"command", "typeInTextBar"}, {"text", "한글 ok"}});
  ASSERT_TRUE(waitForSeen("press k")) << "the text bar's text did not arrive";
  EXPECT_EQ(pressesSeen(), (std::vector<std::string>{"press U+D55C", "press U+AE00", "press space", "press o", "press k"}));

  // A terminal on the host, as the browser shows it (for the screenshot of a working session).
  {
    BackgroundProgram terminal("/usr/bin/xterm",
                               {"-geometry", "58x12+600+80", "-fa", "Noto Sans Mono CJK KR", "-fs", "12", "-e", "sh", "-c",
                                "echo '원격 컴퓨터에 브라우저로 연결되었습니다'; echo; uname -sr; sleep 300"},
                               {{"DISPLAY", system.hostDisplayName()}});
    Json shown;
    const bool drawn = waitUntil(
        [&] {
          shown = browser->run({{"command", "videoColour"}, {"x", 0.75}, {"y", 0.3}});
          return shown.value("r", 0) > 230 && shown.value("g", 0) > 230 && shown.value("b", 0) > 230;
        },
        15s);
    EXPECT_TRUE(drawn) << "the host's terminal does not show in the browser: " << shown.dump();
    step({{"command", "metrics"}, {"seconds", 2}});
    step({{"command", "screenshot"}, {"name", "web-viewer-session.png"}});
    observer->focus();
  }

  // The clipboard, both ways.
  XlibClipboardPeer hostUser(system.hostDisplayName());
  ASSERT_TRUE(hostUser.connected());
  const std::string toHost = "브라우저에서 복사 ✂️";
  step({{"command", "setClipboard"}, {"text", toHost}});
  EXPECT_TRUE(waitUntil(
      [&] {
        hostUser.requestPaste();
        waitUntil([&] { return hostUser.pasted().has_value(); }, 500ms);
        const auto pasted = hostUser.pasted();
        return pasted && *pasted && **pasted == toHost;
      },
      15s))
      << "the browser's clipboard did not reach the host";
  const std::string fromHost = "호스트에서 복사 📋";
  hostUser.copy(fromHost);
  ASSERT_TRUE(waitUntil([&] { return hostUser.owns(); }, 3s));
  EXPECT_TRUE(waitUntil([&] { return browser->run({{"command", "readClipboard"}}).value("text", "") == fromHost; }, 15s))
      << "the host's clipboard did not reach the browser";

  // A file arrives byte for byte.
  std::vector<char> bytes(100'003);
  std::mt19937 random(31);
  for (char& byte : bytes) byte = static_cast<char>(random());
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorvex-web-upload-파일.bin";
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const Json sent = step({{"command", "sendFile"}, {"path", file.string()}}, 90s);
  EXPECT_NE(sent.value("notice", "").find("✅"), std::string::npos) << sent.dump();
  const std::filesystem::path received = system.hostDownloadFolder() / file.filename();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(received); }, 10s)) << received;
  std::ifstream in(received, std::ios::binary);
  const std::vector<char> arrived((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(arrived == bytes) << "the file arrived with " << arrived.size() << " bytes, not the sent ones";
  std::filesystem::remove(file);

  // And one dropped on the picture.
  const Json dropped = step({{"command", "dropFile"}, {"name", "끌어놓기.txt"}, {"text", "dropped on the picture\n"}});
  EXPECT_NE(dropped.value("notice", "").find("✅"), std::string::npos) << dropped.dump();
  const std::filesystem::path droppedFile = system.hostDownloadFolder() / "끌어놓기.txt";
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(droppedFile); }, 10s)) << droppedFile;
  std::ifstream droppedIn(droppedFile);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(droppedIn), {}), "dropped on the picture\n");

  const Json fullScreen = step({{"command", "fullScreen"}});
  EXPECT_EQ(fullScreen.value("label", ""), "창모드");

  const Json quality = step({{"command", "chooseQuality"}, {"id", "eco_30"}});
  EXPECT_EQ(quality.value("label", ""), "절약 · 30fps");

  // Hang-up from the browser: back to the list, and the host waits for the next viewer.
  step({{"command", "hangup"}});
  EXPECT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 20s)) << system.hostStatus().dump();

  // Hang-up from the host's side: its user stops it; the browser says so.
  step({{"command", "waitHostOnline"}, {"deviceId", system.host().deviceId}});
  unlockedBrowserSession();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(system.stopHostDaemon(), 0);
  const Json ended = step({{"command", "waitSessionEnded"}});
  const std::string notice = ended.value("notice", "");
  EXPECT_TRUE(notice == "대상 PC에서 연결을 종료했습니다." || notice == "대상 PC가 오프라인입니다.") << notice;

  // "Remove this browser": its device entry and token go, and so does its key.
  step({{"command", "openAccountSheet"}});
  step({{"command", "removeThisBrowser"}});
  for (const Json& device : accountDevices()) {
    EXPECT_NE(device.value("deviceId", ""), browserDeviceId) << "the removed browser is still a device of the account";
  }

  // Signed in again, then removed from another device: the browser's token goes with its
  // entry, and the browser falls back to the sign-in screen by itself.
  const Json again = step({{"command", "signIn"}, {"email", SessionLoopback::kEmail},
                            {"password", SessionLoopback::kPassword}, {"deviceName", "테스트 브라우저"}});
  const std::string againId = again.value("viewerDeviceId", "");
  EXPECT_NE(againId, browserDeviceId) << "a removed browser came back with its old key";
  const auto removed = relay::testing::httpRequest(system.relayPort(), "DELETE", "/v1/remote/devices/" + againId, "",
                                                   system.approverToken());
  EXPECT_EQ(removed.status, 200u) << removed.body;
  const Json signedOut = step({{"command", "waitSignedOut"}});
  EXPECT_TRUE(signedOut.value("viewerDeviceId", Json()).is_null()) << signedOut.dump();
}

// A host on the relay that answers the browser with forged answers: signed by another key,
// with an SDP other than the one signed, or with no fingerprint. The browser ends each
// session before any PIN, with the desktop viewer's words.
TEST_F(BrowserViewerEndToEnd, ForgedAnswersEndTheSessionBeforeAnyPin) {
  std::string failure;
  const auto forger = ForgedHost::join(system.relayPort(), SessionLoopback::kEmail, SessionLoopback::kPassword, failure);
  ASSERT_TRUE(forger) << failure;
  step({{"command", "open"}});
  step({{"command", "signIn"}, {"email", SessionLoopback::kEmail}, {"password", SessionLoopback::kPassword}});
  for (const ForgedHost::Forgery& forgery : ForgedHost::forgeries()) {
    SCOPED_TRACE(forgery.name);
    step({{"command", "waitHostOnline"}, {"deviceId", forger->device().deviceId}});
    const Json connected = step({{"command", "connect"}, {"deviceId", forger->device().deviceId}});
    approveFromSecondDevice(connected.value("shortCode", ""));
    std::optional<Json> offer;
    ASSERT_TRUE(waitUntil([&] { return (offer = forger->takeOffer()).has_value(); }, 20s))
        << "the browser's offer never reached the forger";
    forger->answer(*offer, forgery);
    const Json ended = step({{"command", "waitSessionEnded"}});
    EXPECT_EQ(ended.value("notice", ""), forgery.notice);
    EXPECT_TRUE(waitUntil([&] { return forger->takeHangup(); }, 10s)) << "the forger was not told";
  }
}

// The same viewer from a relay that speaks only HTTPS and WSS: the pages, REST and the
// signaling socket all go over TLS, and the policy's 'self' covers the secure socket.
TEST(BrowserViewerOverTls, SignsInOverHttpsAndWss) {
  TempDir dir;
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  runShell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 "
           "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null");
  relay::RelaySettings settings;
  settings.tlsCertificate = cert;
  settings.tlsPrivateKey = key;
  settings.appDirectory = QUORVEX_WEB_APP_DIR;
  relay::testing::RelayFixture relay(settings);
  ASSERT_EQ(relay.publicUrl().rfind("https://", 0), 0u) << relay.publicUrl();
  relay.addAccount(SessionLoopback::kEmail, SessionLoopback::kPassword);
  BrowserRemote browser(relay.publicUrl(), {{"QUORVEX_BROWSER_TRUST_ANY_CERT", "1"}});
  ASSERT_TRUE(browser.ready()) << browser.failure();
  const Json opened = browser.run({{"command", "open"}});
  ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
  const Json signedIn = browser.run({{"command", "signIn"}, {"email", SessionLoopback::kEmail},
                                     {"password", SessionLoopback::kPassword}, {"deviceName", "TLS 브라우저"}});
  ASSERT_TRUE(signedIn.value("ok", false)) << signedIn.dump();
  const Json socket = browser.run({{"command", "waitSignalingConnected"}});
  EXPECT_TRUE(socket.value("ok", false)) << "the signaling socket did not come up over WSS: " << socket.dump();
}

// The figures the toolbar and the picture give a person, for the browser and for the desktop
// viewer on the same host in the same run: approval to first picture (PIN included), pictures
// shown per second while the host's screen changes all the time, and the control round trip.
// Printed for comparison, not judged here: speed targets belong to the benchmarks.
TEST_F(BrowserViewerEndToEnd, FiguresBesideTheDesktopViewer) {
  constexpr auto kSpan = 4s;
  int shade = 0;
  const auto repaint = [&] { observer->fill(0x203040 + (++shade % 32) * 4); };

  // Signed in this time through the relay's own sign-in page, in the tab the viewer opens.
  step({{"command", "open"}});
  const Json signedIn = step({{"command", "signInOnRelayPage"}, {"email", SessionLoopback::kEmail},
                               {"password", SessionLoopback::kPassword}});
  EXPECT_FALSE(signedIn.value("viewerDeviceId", "").empty()) << signedIn.dump();
  step({{"command", "waitHostOnline"}, {"deviceId", system.host().deviceId}});
  unlockedBrowserSession();
  ASSERT_FALSE(HasFailure());
  const Json web = step({{"command", "metrics"}, {"seconds", 4}}, 30s, repaint);
  step({{"command", "hangup"}});
  ASSERT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 20s)) << system.hostStatus().dump();

  // The desktop viewer's session screen in this process, approved this time in the browser
  // (its "2fa_prompt" dialog), and timed from the approval's arrival.
  viewer::Desktop2faApprovalWait wait(system.viewer());
  std::optional<viewer::SessionApproval> approval;
  std::optional<QString> waitFailed;
  std::optional<QString> shortCode;
  QObject::connect(&wait, &viewer::Desktop2faApprovalWait::requestCreated, [&](const QString& code) { shortCode = code; });
  QObject::connect(&wait, &viewer::Desktop2faApprovalWait::approved, [&](const viewer::SessionApproval& delivered) { approval = delivered; });
  QObject::connect(&wait, &viewer::Desktop2faApprovalWait::failed, [&](const QString& message) { waitFailed = message; });
  wait.start(system.host().deviceId);
  ASSERT_TRUE(waitUntil([&] { return shortCode || waitFailed; }, 20s) && shortCode) << "no request was made";
  const Json approvedInBrowser = step({{"command", "approvePrompt"}, {"shortCode", shortCode->toStdString()}});
  EXPECT_EQ(approvedInBrowser.value("notice", ""), "✅ 접속을 승인했습니다. 요청한 기기에서 연결이 시작됩니다.");
  ASSERT_TRUE(waitUntil([&] { return approval || waitFailed; }, 20s) && approval) << "the browser's approval did not arrive";
  const auto approvedAt = std::chrono::steady_clock::now();
  RemoteSessionScreen screen(system.viewer(), system.host(), *approval);
  screen.resize(1100, 720);
  screen.show();
  auto& session = screen.session();
  ASSERT_TRUE(waitUntil([&] { return session.pin().visible(); }, 20s)) << session.connection().statusText().toStdString();
  for (char digit : system.options().pin) session.pin().tapDigit(digit - '0');
  ASSERT_TRUE(waitUntil([&] { return session.latestFrame() != nullptr; }, 20s)) << "no desktop picture";
  const double desktopFirstFrameMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - approvedAt).count();
  int frames = 0;
  const auto counting = QObject::connect(&session, &RemoteSessionViewModel::frameReady, [&] { ++frames; });
  const auto start = std::chrono::steady_clock::now();
  waitUntil([&] { repaint(); return std::chrono::steady_clock::now() - start >= kSpan; }, kSpan + 5s);
  QObject::disconnect(counting);
  const double desktopFps = frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto desktopLatency = session.latencyMs();
  session.hangupAndPop();

  const double webFirstFrameMs = web.value("approvalToFirstFrameMs", -1.0);
  const double webFps = web.value("framesPerSecond", 0.0);
  const Json webLatency = web.value("latencyMs", Json());
  std::printf("\n%-34s %12s %12s %8s\n", "figure (same host, same run)", "web viewer", "desktop", "ratio");
  std::printf("%-34s %10.0f ms %10.0f ms %7.2fx\n", "approval -> first picture", webFirstFrameMs, desktopFirstFrameMs,
              webFirstFrameMs / desktopFirstFrameMs);
  std::printf("%-34s %8.1f fps %8.1f fps %7.2fx\n", "pictures shown, screen changing", webFps, desktopFps,
              desktopFps / std::max(webFps, 0.1));
  std::printf("%-34s %10s ms %10s ms\n\n", "control round trip (toolbar)",
              webLatency.is_number() ? std::to_string(webLatency.get<long long>()).c_str() : "-",
              desktopLatency ? std::to_string(*desktopLatency).c_str() : "-");
  EXPECT_GT(webFps, 0.0) << "the browser showed no picture while the host's screen changed";
  EXPECT_GT(desktopFps, 0.0);
  EXPECT_GT(webFirstFrameMs, 0.0) << web.dump();
}

}  // namespace
}  // namespace quorvex::testing
