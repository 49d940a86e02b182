/*
 * Tests the host's settings window through its view model, with a real store and signaling agent
 * but a fake relay socket and fake system permissions. Actions go in through the model; their
 * effects are read from its banner and status, from the store and from the fake server.
 * Synchronous results are asserted directly, while those that need the network or a timer are
 * awaited with waitUntil(). A few tests also draw the view and look at its pixels or labels.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <set>

#include "host/app/host_dashboard_view.hpp"
#include "host/app/host_dashboard_view_model.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/protocol/relay_endpoints.hpp"
#include "host/signaling/host_status_texts.hpp"
#include "tests/fixtures/fake_signaling_server.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/scripted_http_responder.hpp"
#include "tests/host/app/fake_permissions.hpp"
#include "tests/host/identity/store_fixture.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr const char* kPinError = "보안 PIN은 숫자 6자리여야 합니다.";

class DashboardViewModelTest : public ::testing::Test {
 protected:
  // The store gets its addresses before the agent and the model are built on it, so neither can
  // start with another relay.
  void SetUp() override {
    store = fixture.open();
    store->update([this](HostPersistedState& state) {
      state.serverWsUrl = server.url();
      state.serverHttpBase = "http://127.0.0.1:9";  // nothing listens: linking fails fast
    });
    SignalingTimings timings;
    // Short timings keep reconnects and failed requests within the tests' waits.
    timings.reconnectDelay = 100ms;
    timings.restTimeout = 2s;
    agent = std::make_unique<RemoteSignalingAgent>(*store, timings);
    model = std::make_unique<HostDashboardViewModel>(
        HostDashboardViewModel::Services{*store, *agent, screenCapture, accessibility, loginItem}, 50ms);
  }

  // Writes the account straight into the store in place of a claim over the network, so the model
  // has to be told to read it again. It sets no PIN, which the agent also needs before it
  // connects.
  void link() {
    store->update([](HostPersistedState& state) {
      state.accessToken = "token";
      state.accountId = "acct";
      state.displayName = "김하나";
      state.deviceId = "host-1";
    });
    model->syncFromStore();
  }

  // The order matters: members are destroyed in reverse, so the model goes first, then the agent
  // and the store, and the fakes they were built on go last.
  testing::StoreFixture fixture;
  testing::FakeSignalingServer server;
  testing::FakeScreenCapturePermission screenCapture;
  testing::FakeAccessibilityPermission accessibility;
  testing::FakeLoginItem loginItem;
  std::unique_ptr<HostIdentityStore> store;
  std::unique_ptr<RemoteSignalingAgent> agent;
  std::unique_ptr<HostDashboardViewModel> model;
};

TEST_F(DashboardViewModelTest, StartsFromTheStore) {
  EXPECT_EQ(model->statusText(), std::string(kStatusSetupNeeded)) << "an unlinked host says so, not '초기화 중...'";
  EXPECT_EQ(model->deviceName(), "Test Desk");
  EXPECT_FALSE(model->hasPin());
  EXPECT_FALSE(model->linkedAccountName().has_value());
  EXPECT_EQ(model->authTab(), 0);
}

// The agent reports nothing until it starts, and it starts only with an account and a PIN:
// until then the window's status line comes from the stored state.
TEST_F(DashboardViewModelTest, StatusBeforeTheAgentStartsSaysWhatIsMissing) {
  struct Case {
    const char* name;
    bool pin;
    bool linked;
    std::string status;
  };
  // The four rows cover each combination of PIN and account, so no missing piece can be reported
  // as another.
  const Case cases[] = {
      {"nothing set", false, false, std::string(kStatusSetupNeeded)},
      {"PIN only", true, false, std::string(kStatusAccountNeeded)},
      {"account only", false, true, std::string(kStatusPinNeeded)},
      {"both: the agent reports", true, true, "초기화 중..."},
  };
  for (const Case& c : cases) {
    // One store serves all the rows, so the account and PIN fields of the previous row are cleared
    // first. The PIN occupies three fields, and all three are reset.
    store->update([&](HostPersistedState& state) {
      state.accessToken.reset();
      state.deviceId.reset();
      state.pinSaltBase64.reset();
      state.pinVerifierBase64.reset();
      state.pinStoredKeyBase64.reset();
      if (c.linked) {
        state.accessToken = "token";
        state.deviceId = "host-1";
        state.displayName = "김하나";
      }
    });
    if (c.pin) {
      ASSERT_TRUE(store->configureSixDigitPin("482913").ok()) << c.name;
    }
    // A new model for each row shows what the status line says right after construction, with
    // nothing carried over from the row before.
    HostDashboardViewModel fresh({*store, *agent, screenCapture, accessibility, loginItem});
    EXPECT_EQ(fresh.statusText(), c.status) << c.name;
    EXPECT_EQ(fresh.linkedAccountName().has_value(), c.linked) << c.name;
  }
}

TEST_F(DashboardViewModelTest, SavingAPinWithoutAnAccountAsksForTheAccount) {
  model->savePin("482913");
  EXPECT_EQ(model->statusText(), std::string(kStatusAccountNeeded));
}

// The relay refuses the host's sign-in once its device is removed from the account: the
// window must drop the account card and the old success banner and offer linking again.
TEST_F(DashboardViewModelTest, ARemovedDeviceLosesTheAccountCardAndTheSuccessBanner) {
  // The PIN and the account are both in place before savePin(), so that call brings the host
  // online and also leaves the success banner that must later vanish.
  ASSERT_TRUE(store->configureSixDigitPin("482913").ok());
  link();
  model->savePin("482913");
  ASSERT_EQ(model->bannerMessage(), "6자리 비밀번호가 이 컴퓨터 내부에만 안전하게 저장되었습니다.");
  // The socket must be connected first, or there would be no client to receive the close code.
  ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));
  server.close(protocol::signaling::kCloseSignInRevoked);
  ASSERT_TRUE(waitUntil([&] { return model->statusText() == std::string(kStatusSignInRefused); }));
  // link() stored a display name, so this checks that the card depends on the link and not on a
  // name being present.
  EXPECT_FALSE(model->linkedAccountName().has_value()) << "a kept display name is no link";
  EXPECT_TRUE(model->bannerIsError());
  EXPECT_EQ(model->bannerMessage(),
            "이 컴퓨터가 계정에서 빠졌습니다 (다른 기기에서 삭제되었거나 로그인이 만료됨). 아래 3번에서 다시 등록해 주세요.");
  // Only the account is lost. The PIN stays on this computer and serves again after a new link.
  EXPECT_TRUE(model->hasPin());

  HostDashboardView view(*model);
  view.resize(520, 640);
  view.show();
  testing::runPostedEvents();
  if (const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
    view.grab().save(QString::fromLocal8Bit(folder) + "/host-settings-device-removed.png");
  }
}

TEST_F(DashboardViewModelTest, MalformedPinShowsTheErrorButKeepsTheName) {
  // The spaces at both ends are trimmed before the name is stored, and the refused five-digit PIN
  // does not hold the name back.
  model->setDeviceName("  거실 데스크탑 ");
  model->savePin("12345");
  EXPECT_EQ(model->bannerMessage(), kPinError);
  EXPECT_TRUE(model->bannerIsError());
  EXPECT_FALSE(model->hasPin());
  EXPECT_EQ(store->state().deviceName, "거실 데스크탑");
}

TEST_F(DashboardViewModelTest, ValidPinWithoutAnAccountDoesNotGoOnline) {
  model->savePin("482913");
  EXPECT_EQ(model->bannerMessage(), "6자리 비밀번호가 이 컴퓨터 내부에만 안전하게 저장되었습니다.");
  EXPECT_FALSE(model->bannerIsError());
  EXPECT_TRUE(model->hasPin());
  // Three views of the same rule: the agent does not want a connection, has no socket open, and
  // the server has seen none.
  EXPECT_FALSE(agent->shouldMaintainConnection());
  EXPECT_FALSE(agent->signalingSocket().hasConnection()) << "without an account the host stays offline";
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(DashboardViewModelTest, ValidPinOnALinkedHostGoesOnline) {
  // The link comes first, so that saving the PIN supplies the last missing piece and starts the
  // connection.
  link();
  model->savePin("482913");
  EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return model->statusText() == std::string(kStatusConnecting); }));
}

TEST_F(DashboardViewModelTest, EmptyCodeShowsTheHintWithoutARequest) {
  // Blanks count as an empty code. Not being busy right after the call shows that no request was
  // started.
  model->claimCode("   ");
  EXPECT_EQ(model->bannerMessage(), "다른 기기의 Quorvex에서 [다른 컴퓨터 등록]으로 발급한 기기 등록 코드(예: QX-XXXX-XXXX-XXXX)를 입력해 주세요.");
  EXPECT_TRUE(model->bannerIsError());
  EXPECT_FALSE(model->isBusy());
}

TEST_F(DashboardViewModelTest, FailedClaimEndsInTheErrorBannerAndNotBusy) {
  model->claimCode("QX-AAAA-BBBB-CCCC");
  // claimCode() returns while the request is still running, so the busy state can be seen before
  // the refused connection ends it.
  EXPECT_TRUE(model->isBusy());
  ASSERT_TRUE(waitUntil([&] { return !model->isBusy(); }, 5s));
  EXPECT_TRUE(model->bannerIsError());
  EXPECT_TRUE(model->bannerMessage().has_value());
  EXPECT_FALSE(store->state().accessToken.has_value());
}

// Unlinking must clear the whole account and nothing else, since the PIN belongs to the computer
// and not to the account.
TEST_F(DashboardViewModelTest, UnlinkKeepsThePinAndShowsThePicker) {
  ASSERT_TRUE(store->configureSixDigitPin("482913").ok());
  link();
  model->unlinkAccount();
  EXPECT_EQ(model->bannerMessage(), "이 컴퓨터의 계정 연동이 해제되었습니다.");
  EXPECT_FALSE(model->linkedAccountName().has_value());
  EXPECT_TRUE(model->hasPin());
  const HostPersistedState state = store->state();
  // These are the four fields that link() sets; a single one left behind fails the check.
  EXPECT_FALSE(state.accessToken || state.accountId || state.displayName || state.deviceId);
  EXPECT_TRUE(waitUntil([&] { return model->statusText() == std::string(kStatusAccountUnlinked); }));
}

// The fakes are changed by plain assignment, which notifies nobody, so the model has to look for
// itself. Granting and revoking are both tried, as a permission can be withdrawn while the window
// is open.
TEST_F(DashboardViewModelTest, PermissionRowsFollowTheSystemWithinTheRefresh) {
  EXPECT_FALSE(model->screenCaptureGranted());
  screenCapture.granted = true;
  accessibility.trusted = true;
  EXPECT_TRUE(waitUntil([&] { return model->screenCaptureGranted() && model->accessibilityGranted(); }, 1s));
  screenCapture.granted = false;
  EXPECT_TRUE(waitUntil([&] { return !model->screenCaptureGranted(); }, 1s));
}

TEST_F(DashboardViewModelTest, LoginItemToggle) {
  model->toggleLaunchAtLogin(true);
  EXPECT_TRUE(model->launchAtLogin());
  EXPECT_FALSE(model->bannerMessage().has_value());

  // The fake now turns down changes, so the toggle must go on showing the state the system holds
  // instead of the one asked for.
  loginItem.refuses = true;
  model->toggleLaunchAtLogin(false);
  EXPECT_TRUE(model->launchAtLogin()) << "the toggle shows what the system has";
  // The opposite direction: the item is off in the system, and a refused request to turn it on
  // must leave the toggle off and explain why.
  loginItem.enabled = false;
  model->toggleLaunchAtLogin(true);
  EXPECT_FALSE(model->launchAtLogin());
  EXPECT_EQ(model->bannerMessage(), "로그인 시 자동 실행 설정은 ~/.config/autostart 폴더에 시작 항목을 만들 수 있어야 활성화할 수 있습니다.");
  EXPECT_TRUE(model->bannerIsError());
}

TEST_F(DashboardViewModelTest, ARelayIsKeptOnlyAfterItAnswersAndMovingEndsTheAccountLink) {
  // Something does listen here, but it answers 404, so a reachable server alone must not count as
  // a relay.
  testing::ScriptedHttpResponder notARelay;
  notARelay.fallback = [](const auto&) {
    testing::ScriptedHttpResponder::Answer answer;
    answer.status = 404;
    return answer;
  };
  testing::ScriptedHttpResponder relay;
  relay.fallback = [](const auto&) {
    testing::ScriptedHttpResponder::Answer answer;
    answer.body = R"({"ok":true})";
    return answer;
  };
  // Linked beforehand, so that the test can see the link survive each refusal and end with the
  // move.
  link();
  const std::string silent = " 에서 Quorvex 릴레이가 응답하지 않습니다. 주소와 포트, 릴레이가 실행 중인지 확인해 주세요.";
  // Three different refusals: an address without a scheme, a port where nothing listens, and a
  // server that is no relay. The second also shows the trailing slash dropped from the address in
  // the banner.
  const std::pair<std::string, std::string> kRefused[] = {
      {"relay.example.com:8787",
       "릴레이 주소는 http:// 또는 https://로 시작하고 경로 없이 입력해 주세요 (예: https://relay.example.com)."},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9" + silent},
      {notARelay.baseUrl(), notARelay.baseUrl() + silent},
  };
  for (const auto& [typed, banner] : kRefused) {
    model->chooseRelay(typed);
    ASSERT_TRUE(waitUntil([&] { return !model->relayCheckBusy(); })) << typed;
    EXPECT_EQ(model->bannerMessage(), banner) << typed;
    EXPECT_TRUE(model->bannerIsError()) << typed;
    // The address from SetUp() must still be stored, as a typed address is saved only once its
    // check succeeds.
    EXPECT_EQ(store->state().serverHttpBase, "http://127.0.0.1:9") << typed;
    EXPECT_TRUE(model->linkedAccountName().has_value()) << "a refused relay keeps the link";
  }

  // The slash is added to check that it is removed: the store and the model must both hold the
  // plain base URL.
  model->chooseRelay(relay.baseUrl() + "/");
  EXPECT_TRUE(model->relayCheckBusy());
  ASSERT_TRUE(waitUntil([&] { return !model->relayCheckBusy(); }));
  EXPECT_EQ(model->bannerMessage(),
            "릴레이 주소를 저장했습니다: " + relay.baseUrl() + " 이 릴레이에서 계정을 다시 연결해 주세요.");
  EXPECT_FALSE(model->bannerIsError());
  EXPECT_EQ(store->state().serverHttpBase, relay.baseUrl());
  // The socket address has to move together with the HTTP base, or the host would sign in at one
  // relay and listen at another.
  EXPECT_EQ(store->state().serverWsUrl, signalingUrlFor(relay.baseUrl()));
  EXPECT_FALSE(store->state().accessToken.has_value()) << "the link belonged to the old relay";
  EXPECT_FALSE(model->linkedAccountName().has_value());
  EXPECT_EQ(model->relayAddress(), relay.baseUrl());
}

TEST_F(DashboardViewModelTest, ViewRendersEveryStateWithoutADisplay) {
  HostDashboardView view(*model);
  view.resize(520, 590);
  view.show();
  testing::runPostedEvents();
  // Kept as the reference for the later comparison, so it must be taken before the model changes.
  const QImage fresh = view.grab().toImage();
  // A fresh, unlinked host: the window as a person first sees it.
  if (const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
    fresh.save(QString::fromLocal8Bit(folder) + "/host-settings-window.png");
  }
  // A one-digit PIN raises the error banner; the link, the active session and the other tab then
  // change further parts of the same window.
  model->savePin("1");
  link();
  model->setRemoteActive(true);
  model->setAuthTab(1);
  testing::runPostedEvents();
  const QImage image = view.grab().toImage();
  // grab() gives device pixels, so this equality holds at a pixel ratio of 1.
  EXPECT_EQ(image.size(), QSize(520, 590));
  EXPECT_NE(image, fresh) << "a linked host with an error banner must look different from a fresh one";
  std::set<QRgb> colours;
  // Every third pixel in both directions gives 174 by 197 samples, enough to meet the text and
  // controls without reading the whole image.
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 50u) << "the window must show its text and controls, not a blank surface";
}

}  // namespace
}  // namespace quorvex::host

namespace quorvex::host {
namespace {

// The window names the desktop backends the sessions use, and titles its permission rows after them.
TEST_F(DashboardViewModelTest, TheWindowShowsWhichDesktopBackendTheHostUses) {
  HostDashboardView view(*model);
  view.resize(520, 590);
  view.show();
  int changes = 0;
  // Counts the model's change signals, so the end of the test can tell a real change from a
  // repeated one.
  QObject::connect(model.get(), &HostDashboardViewModel::changed, [&] { ++changes; });
  // Collects the labels anew on each call, so it also sees those the view has created or replaced
  // since the last one.
  const auto labelTexts = [&] {
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
      // isVisibleTo() asks whether the label would show within this view, which leaves out labels
      // that are hidden for the current state.
      if (label->isVisibleTo(&view)) texts << label->text();
    }
    return texts.join('\n');
  };
  const struct {
    HostBackendChoice backend;
    const char* line;
    const char* screenRow;
  } cases[] = {
      {{HostBackendKind::x11, "x11", "X11 화면 전송과 XTest 입력 사용 (XDG_SESSION_TYPE=x11)", {}},
       "화면·입력 방식: X11 (XShm 화면 · XTest 입력)", "화면 읽기 · X 디스플레이 (원격 화면 공유)"},
      {{HostBackendKind::gnomeWayland, "gnome-wayland", "GNOME Wayland 세션: Mutter 원격 데스크톱·화면 전송 서비스 사용", {}},
       "화면·입력 방식: GNOME Wayland (Mutter 원격 데스크톱)", "화면 읽기 · GNOME 화면 전송 (원격 화면 공유)"},
      {{HostBackendKind::waylandWithoutMutter, "wayland-unsupported", "⚠️ …",
        {"org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"}},
       "화면·입력 방식: ⚠️ 화면 전송·원격 조작 불가\n이 Wayland 데스크톱에 없는 서비스:\n"
       "  org.gnome.Mutter.RemoteDesktop\n  org.gnome.Mutter.ScreenCast\nGNOME(Wayland) 또는 X11 세션으로 로그인하세요.",
       "화면 읽기 · GNOME 화면 전송 (원격 화면 공유)"},
  };
  // In the third row the expected line also lists the missing services, one to a line and indented
  // by two spaces, so the names must reach the window as well as the summary.
  for (const auto& c : cases) {
    model->setBackend(c.backend);
    testing::runPostedEvents();
    // Handling the first batch of events can post more, so a second pass lets the labels settle
    // before they are read.
    testing::runPostedEvents();
    EXPECT_EQ(model->backend().name, c.backend.name);
    const QString shown = labelTexts();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.line))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.screenRow))) << shown.toStdString();
    if (const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
      view.grab().save(QString::fromLocal8Bit(folder) + "/host-settings-" + QString::fromStdString(c.backend.name) + ".png");
    }
  }
  // Three different backends give three signals, so each call reports its change once and drawing
  // the window adds none.
  EXPECT_EQ(changes, 3);
  // The same value is set again, so the model must compare the content before it signals.
  model->setBackend(cases[2].backend);
  EXPECT_EQ(changes, 3) << "the same backend again is no change";
}

}  // namespace
}  // namespace quorvex::host
