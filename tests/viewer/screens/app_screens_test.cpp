// The start-up rules and the screens' layouts, offscreen: no relay is reached (the client
// points at a closed loopback port).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/scripted_http_responder.hpp"
#include "tests/viewer/viewer_test_support.hpp"
#include "viewer/app/screens/app_bootstrap.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/onboarding/auth_onboarding_screen.hpp"
#include "viewer/app/screens/dialogs/demo_login_dialog.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_screen.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"
#include "viewer/app/screens/onboarding/onboarding_layout.hpp"
#include "viewer/app/screens/dialogs/qr_code_image.hpp"
#include "viewer/app/screens/quorvex_app.hpp"
#include "viewer/app/screens/dialogs/relay_address_dialog.hpp"

namespace quorvex::viewer {
namespace {

using namespace quorvex::viewer::testing;
using quorvex::testing::waitUntil;

// The first argument decides alone while it is false: the splash stays whatever the second says.
// Once it is true, the second chooses between onboarding and dashboard.
TEST(RootScreen, FollowsTheClientState) {
  EXPECT_EQ(rootScreenFor(false, false), RootScreen::splash);
  EXPECT_EQ(rootScreenFor(false, true), RootScreen::splash) << "a stored session waits for the start-up";
  EXPECT_EQ(rootScreenFor(true, false), RootScreen::onboarding);
  EXPECT_EQ(rootScreenFor(true, true), RootScreen::dashboard);
}

TEST(Bootstrap, RewardedAdUnitIsReadOnlyThroughObjects) {
  struct Case {
    const char* document;
    std::optional<QString> unit;
  };
  // Text is trimmed and a number is turned into text. An array or a string where an object is
  // expected, a missing key and a null all give no unit, and none of them may throw.
  const Case cases[] = {
      {R"({"admob":{"units":{"rewarded":"  ca-app-pub-1/2  "}}})", QString("ca-app-pub-1/2")},
      {R"({"admob":{"units":{"rewarded":42}}})", QString("42")},
      {R"({"admob":{"units":["rewarded"]}})", std::nullopt},
      {R"({"admob":"units"})", std::nullopt},
      {R"({"other":{}})", std::nullopt},
      {R"({"admob":{"units":{"rewarded":null}}})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewardedAdUnitFrom(nlohmann::json::parse(c.document)), c.unit) << c.document;
  }
  EXPECT_EQ(rewardedAdUnitFrom(std::nullopt), std::nullopt);
}

// The width limit is inclusive: 880 is already wide. The second argument is the height covered at
// the bottom, of which up to 40 is tolerated; at 41 even a width of 1200 turns compact.
TEST(OnboardingLayout, WideFrom880UnlessAKeyboardCoversTheBottom) {
  EXPECT_EQ(onboardingLayoutFor(879), OnboardingLayout::compact);
  EXPECT_EQ(onboardingLayoutFor(880), OnboardingLayout::wide);
  EXPECT_EQ(onboardingLayoutFor(1200, 40), OnboardingLayout::wide);
  EXPECT_EQ(onboardingLayoutFor(1200, 41), OnboardingLayout::compact);
  // The picture's height drops in a step between 720 and 719, and with 300 covered it disappears,
  // even on a screen 900 high.
  EXPECT_EQ(compactPictureHeight(720), 138);
  EXPECT_EQ(compactPictureHeight(719), 94);
  EXPECT_EQ(compactPictureHeight(900, 300), 0);
}

TEST(QrCode, EncodesTheApprovalPage) {
  const QImage image = qrCodeImage("http://127.0.0.1:8787/approve?code=123456", 3);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), image.height());
  // At 3 pixels per module, the width must be a multiple of 3.
  EXPECT_EQ(image.width() % 3, 0);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << "a quiet zone around the code";
  // The quiet zone is four modules wide, so the first dark module starts at pixel 4 * 3 = 12 in
  // both directions.
  EXPECT_EQ(image.pixelColor(4 * 3, 4 * 3), QColor(Qt::black)) << "the finder pattern's corner";
}

// Builds the application's context without a window. Links and notices are recorded in vectors
// instead of being shown, so the tests can count and read them.
class ScreensOffscreen : public ::testing::Test {
 protected:
  // The order of the members matters: `client` refers to what `installation` hands out on restart,
  // and `context` is built from `client` and `localHost`. The link opener returns true to report
  // success, and the notice's duration is dropped.
  ScreensOffscreen()
      : installation(ServiceEndpoints::forRelay(QStringLiteral("http://127.0.0.1:9"))),
        client(installation.restart()),
        localHost([] { return std::optional<QString>(); }),
        context{client, localHost, nullptr, [this](const QUrl& url) {
                  openedUrls.push_back(url);
                  return true;
                },
                [this](const QString& text, std::chrono::milliseconds) { notices.push_back(text); }} {}

  ViewerInstallation installation;
  RemoteApiClient& client;
  LocalHostController localHost;
  std::vector<QUrl> openedUrls;
  std::vector<QString> notices;
  AppContext context;
};

TEST_F(ScreensOffscreen, OnboardingSwitchesItsLayoutAt880) {
  AuthOnboardingScreen screen(context);
  screen.resize(879, 700);
  screen.show();
  EXPECT_EQ(screen.currentLayout(), OnboardingLayout::compact);
  // The compact layout does not create the showcase at all, so the lookup finds nothing, not
  // merely something hidden.
  EXPECT_EQ(screen.findChild<QWidget*>("onboardingShowcase"), nullptr);
  screen.resize(880, 700);
  // Runs the events the resize has queued, so the layout is settled before it is read.
  QApplication::processEvents();
  EXPECT_EQ(screen.currentLayout(), OnboardingLayout::wide);
  EXPECT_NE(screen.findChild<QWidget*>("onboardingShowcase"), nullptr);
  auto* name = screen.findChild<QLineEdit*>("deviceNameField");
  ASSERT_NE(name, nullptr);
  // The name field must come with a Korean default name after the layout switch too.
  EXPECT_EQ(name->text(), QString::fromUtf8("내 컴퓨터"));
}

TEST_F(ScreensOffscreen, DemoDialogSignsNothingInWithoutBothFields) {
  AuthOnboardingScreen screen(context);
  screen.show();
  struct Case {
    const char* email;
    const char* password;
  };
  // One case per missing field. An e-mail of spaces counts as empty, so it must stop the sign-in
  // even though a password is given.
  for (const Case& c : {Case{"demo@example.com", ""}, Case{"   ", "secret"}}) {
    screen.openDemoLoginDialog();
    DemoLoginDialog* dialog = screen.demoDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("demoEmailField")->setText(QString::fromUtf8(c.email));
    dialog->findChild<QLineEdit*>("demoPasswordField")->setText(QString::fromUtf8(c.password));
    dialog->findChild<QPushButton*>("demoLoginButton")->click();
    // Gives a sign-in that was merely queued the chance to start, so that it would be noticed
    // here.
    QApplication::processEvents();
    EXPECT_FALSE(screen.viewModel().signInBusy()) << "e-mail '" << c.email << "', password '" << c.password << "'";
  }
}

TEST_F(ScreensOffscreen, DemoSignInFailureBecomesANoticeAndFreesTheButtons) {
  AuthOnboardingScreen screen(context);
  screen.show();
  screen.viewModel().signInWithDemoAccount(" demo@example.com ", "secret");
  // The busy state is set before the call returns, so the buttons are blocked before any answer
  // can come.
  EXPECT_TRUE(screen.viewModel().signInBusy());
  EXPECT_EQ(screen.viewModel().progressText(), QString::fromUtf8("데모 계정 로그인 및 기기 연결 중..."));
  // The closed port makes the request fail. Ten seconds leave room for that, and the end of the
  // busy state is what frees the buttons.
  ASSERT_TRUE(waitUntil([&] { return !screen.viewModel().signInBusy(); }, 10s));
  ASSERT_EQ(notices.size(), 1u);
  // The notice is for the user, so the technical prefix must not appear in it.
  EXPECT_FALSE(notices.front().startsWith("Exception: "));
}

TEST_F(ScreensOffscreen, LinksOpenTheServicePages) {
  AuthOnboardingScreen screen(context);
  screen.show();
  screen.findChild<QPushButton*>("privacyLink")->click();
  screen.findChild<QPushButton*>("supportLink")->click();
  ASSERT_EQ(openedUrls.size(), 2u);
  // The pages hang on the relay's own base address, so another relay brings its own privacy and
  // support pages.
  EXPECT_EQ(openedUrls[0].toString(), "http://127.0.0.1:9/Quorvex/privacy");
  EXPECT_EQ(openedUrls[1].toString(), "http://127.0.0.1:9/Quorvex/support");
}

TEST_F(ScreensOffscreen, RoleCardsStandSideBySideFrom820) {
  DeviceDashboardScreen screen(context);
  screen.resize(819, 700);
  screen.show();
  QApplication::processEvents();
  auto* viewerCard = screen.findChild<QWidget*>("viewerRoleCard");
  auto* hostCard = screen.findChild<QWidget*>("hostRoleCard");
  ASSERT_TRUE(viewerCard && hostCard);
  EXPECT_FALSE(screen.roleCardsSideBySide());
  EXPECT_LT(viewerCard->y(), hostCard->y()) << "stacked at 819";
  // The button exists only on the side-by-side card; in the stacked layout it must not be found.
  EXPECT_EQ(screen.findChild<QPushButton*>("viewerRoleCardButton"), nullptr);

  screen.resize(820, 700);
  QApplication::processEvents();
  // The cards are looked up again after the resize, because a layout switch may rebuild them and
  // leave the earlier pointers dangling.
  viewerCard = screen.findChild<QWidget*>("viewerRoleCard");
  hostCard = screen.findChild<QWidget*>("hostRoleCard");
  ASSERT_TRUE(viewerCard && hostCard);
  EXPECT_TRUE(screen.roleCardsSideBySide());
  EXPECT_EQ(viewerCard->y(), hostCard->y());
  EXPECT_LT(viewerCard->x(), hostCard->x());
  auto* open = screen.findChild<QPushButton*>("viewerRoleCardButton");
  ASSERT_NE(open, nullptr);
  open->click();
  // The click has to reach the view model and also bring up the host list, all without returning
  // to the event loop.
  EXPECT_EQ(screen.viewModel().mode(), DesktopMode::viewer);
  EXPECT_NE(screen.findChild<QWidget*>("hostList"), nullptr);
}

TEST_F(ScreensOffscreen, ARelayAddressIsKeptOnlyAfterTheRelayAnswers) {
  AuthOnboardingViewModel model(client);
  std::vector<QString> problems;
  std::vector<QString> kept;
  QObject::connect(&model, &AuthOnboardingViewModel::relayProblem, [&](const QString& text) { problems.push_back(text); });
  QObject::connect(&model, &AuthOnboardingViewModel::relayKept, [&](const QString& relay) { kept.push_back(relay); });
  const QString before = model.relayAddress();

  quorvex::testing::ScriptedHttpResponder notARelay;
  // Answers every request with 404: a server that is reachable and speaks HTTP, but is no relay.
  notARelay.fallback = [](const auto&) {
    quorvex::testing::ScriptedHttpResponder::Answer answer;
    answer.status = 404;
    return answer;
  };
  quorvex::testing::ScriptedHttpResponder relay;
  relay.fallback = [](const auto&) {
    quorvex::testing::ScriptedHttpResponder::Answer answer;
    answer.body = R"({"ok":true})";
    return answer;
  };
  struct Case {
    QString typed;
    bool keeps;
    QString problemStart;
  };
  // The cases run from address to answer: no scheme, nobody listening, a server that is not a
  // relay, and a real answer typed with a trailing slash. The accepted one must stay last, because
  // `kept` is not cleared between cases and the refused ones compare against the address from
  // before.
  const Case kCases[] = {
      {"relay.example.com:8787", false, "릴레이 주소는 http:// 또는 https://로 시작하고"},
      {"http://127.0.0.1:9/", false, "http://127.0.0.1:9 에서 Quorvex 릴레이가 응답하지 않습니다."},
      {QString::fromStdString(notARelay.baseUrl()), false, QString::fromStdString(notARelay.baseUrl()) + " 에서"},
      {QString::fromStdString(relay.baseUrl()) + "/", true, {}},
  };
  for (const Case& c : kCases) {
    problems.clear();
    model.chooseRelay(c.typed);
    // Not being busy is not enough, since it may hold before a check has reported anything.
    // Waiting for a problem or a kept address as well makes sure the outcome is in.
    ASSERT_TRUE(waitUntil([&] { return !model.relayCheckBusy() && (!problems.empty() || !kept.empty()); }))
        << c.typed.toStdString();
    if (c.keeps) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(problems.empty());
    } else {
      ASSERT_EQ(problems.size(), 1u) << c.typed.toStdString();
      EXPECT_TRUE(problems.front().startsWith(c.problemStart)) << problems.front().toStdString();
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(model.relayAddress(), before) << "a relay that did not answer is not kept";
    }
  }
  const QString base = QString::fromStdString(relay.baseUrl());
  // The slash typed at the end is gone in what is kept, so that paths can be appended without
  // doubling it.
  EXPECT_EQ(kept.front(), base);
  EXPECT_EQ(client.endpoints().relayBaseUrl, base);
  // The signalling address follows from the same base: http becomes ws and the path is added, so
  // both change together.
  EXPECT_EQ(client.endpoints().signalingUrl, QString(base).replace("http://", "ws://") + "/ws/remote");
  // One typed address causes one probe of the relay, not several.
  EXPECT_EQ(relay.countOf("GET", "/healthz"), 1u);
  EXPECT_EQ(client.keptRelay(), QString::fromStdString(relay.baseUrl())) << "kept for the next start";
}

TEST_F(ScreensOffscreen, TheSignInScreenNamesItsRelayAndOpensTheRelayDialog) {
  AuthOnboardingScreen screen(context);
  screen.resize(900, 760);
  screen.show();
  auto* label = screen.findChild<QLabel*>("relayAddressLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QString::fromUtf8("릴레이: http://127.0.0.1:9"));
  auto* change = screen.findChild<QPushButton*>("changeRelayButton");
  ASSERT_NE(change, nullptr);
  change->click();
  ASSERT_NE(screen.relayDialog(), nullptr);
  auto* field = screen.relayDialog()->findChild<QLineEdit*>("relayUrlField");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QString::fromUtf8("http://127.0.0.1:9"));
  field->setText("not an address");
  screen.relayDialog()->findChild<QPushButton*>("relaySaveButton")->click();
  auto* problem = screen.relayDialog()->findChild<QLabel*>("relayProblemLabel");
  // `isVisibleTo` asks whether the label would show if the dialog did, so the answer does not
  // depend on the dialog being on screen.
  EXPECT_TRUE(problem->isVisibleTo(screen.relayDialog()));
  EXPECT_TRUE(problem->text().startsWith(QString::fromUtf8("⚠ 릴레이 주소는")));
  // Pictures are saved only when this variable names a folder; a normal run skips the block.
  if (const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
    screen.relayDialog()->adjustSize();
    screen.relayDialog()->grab().save(QString::fromLocal8Bit(folder) + "/viewer-relay-dialog.png");
    screen.grab().save(QString::fromLocal8Bit(folder) + "/viewer-onboarding-relay.png");
  }
  screen.relayDialog()->reject();
}

// A launcher that starts but finds no browser leaves nothing on screen to wait for: the
// page's address is offered with a copy button beside the cancel.
TEST_F(ScreensOffscreen, ABrowserSignInOffersItsAddressToCopy) {
  quorvex::testing::ScriptedHttpResponder relay;
  const std::string launch = relay.baseUrl() + "/auth/signin?provider=google&challenge=abc";
  relay.fallback = [launch](const quorvex::testing::ScriptedHttpResponder::Request& request) {
    quorvex::testing::ScriptedHttpResponder::Answer answer;
    // Only the request that opens a web session gets the address. Everything else is answered with
    // PENDING, so the sign-in keeps waiting and the row stays up long enough to be checked.
    if (request.target.starts_with("/v1/remote/auth/web-session")) {
      answer.body = nlohmann::json{{"launchUrl", launch}, {"expiresInSec", 300}}.dump();
    } else {
      answer.body = R"({"status":"PENDING"})";
    }
    return answer;
  };
  // The relay is set before the screen is built, so that the sign-in goes to the scripted
  // responder and not to the closed port.
  client.keepRelay(QString::fromStdString(relay.baseUrl()));
  AuthOnboardingScreen screen(context);
  dressAsAppRoot(&screen);  // dressed as in the window, for the screenshot
  screen.resize(900, 760);
  screen.show();
  auto* row = screen.findChild<QWidget*>("signInAddressRow");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->isVisibleTo(&screen));
  screen.findChild<QPushButton*>("googleSignInButton")->click();
  ASSERT_TRUE(waitUntil([&] { return row->isVisibleTo(&screen); }));
  EXPECT_EQ(screen.findChild<QLineEdit*>("signInAddressField")->text().toStdString(), launch);
  screen.findChild<QPushButton*>("copySignInAddressButton")->click();
  // The clipboard must hold the address exactly as the relay sent it, query included, or the
  // pasted link would not continue this sign-in.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), launch);
  ASSERT_FALSE(notices.empty());
  EXPECT_TRUE(notices.back().startsWith(QString::fromUtf8("로그인 주소를 복사했습니다.")));
  if (const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
    screen.grab().save(QString::fromLocal8Bit(folder) + "/viewer-onboarding-sign-in-address.png");
  }
  screen.findChild<QPushButton*>("signInCancelButton")->click();
  // Cancelling takes effect within the click: neither the busy state nor the address row may wait
  // for a reply from the relay.
  EXPECT_FALSE(screen.viewModel().signInBusy());
  EXPECT_FALSE(row->isVisibleTo(&screen));
}

// The relay behind the address cannot be reached: the screen names the address and offers
// the relay setting instead of a word about "the network".
TEST_F(ScreensOffscreen, AnUnreachableRelayIsNamedWithTheWayToAnother) {
  AuthOnboardingScreen screen(context);
  dressAsAppRoot(&screen);  // dressed as in the window, for the screenshot
  screen.resize(900, 760);
  screen.show();
  auto* row = screen.findChild<QWidget*>("relayFailureRow");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->isVisibleTo(&screen));
  screen.findChild<QPushButton*>("kakaoSignInButton")->click();
  ASSERT_TRUE(waitUntil([&] { return !screen.viewModel().signInBusy(); }, 10s));
  const QString expected = QString::fromUtf8(
      "http://127.0.0.1:9 의 릴레이에 연결할 수 없습니다. 주소와 포트, 릴레이가 실행 중인지 확인하거나 "
      "[릴레이 변경]에서 다른 주소를 입력해 주세요.");
  EXPECT_EQ(screen.viewModel().relayFailure(), expected);
  ASSERT_EQ(notices.size(), 1u);
  // The same sentence appears in three places: the view model, the notice and the label, where a
  // warning sign precedes it. Changing the wording in one means changing it for all.
  EXPECT_EQ(notices.front(), expected);
  EXPECT_TRUE(row->isVisibleTo(&screen));
  EXPECT_EQ(screen.findChild<QLabel*>("relayFailureLabel")->text(), QString::fromUtf8("⚠ ") + expected);
  if (const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
    screen.grab().save(QString::fromLocal8Bit(folder) + "/viewer-onboarding-relay-unreachable.png");
  }
  screen.findChild<QPushButton*>("relayFailureChangeButton")->click();
  ASSERT_NE(screen.relayDialog(), nullptr);
  screen.relayDialog()->reject();
}

TEST_F(ScreensOffscreen, OfflineHostGetsTheNoticeAndNoRequest) {
  DeviceDashboardViewModel dashboard(context);
  RemoteHostDevice host;
  host.deviceId = "dev_off";
  host.isOnline = false;
  dashboard.connectToHost(host);
  // The notice is there as soon as the call returns, and no approval is awaited: the offline check
  // comes before anything is asked of the relay.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.front(), QString::fromUtf8("대상 컴퓨터가 현재 오프라인입니다."));
  EXPECT_FALSE(dashboard.awaitingApproval());
}

TEST_F(ScreensOffscreen, HostCardsTellPlatformsAndThisComputer) {
  DeviceDashboardViewModel dashboard(context);
  struct Case {
    const char* platform;
    const char* label;
    DeviceKind kind;
  };
  // An empty platform is shown as Windows, label and picture alike, so a host that does not name
  // its platform still gets a complete card.
  for (const Case& c : {Case{"linux", "Linux", DeviceKind::linuxPc}, Case{"macos", "macOS", DeviceKind::mac},
                        Case{"windows", "Windows", DeviceKind::windowsPc}, Case{"", "Windows", DeviceKind::windowsPc}}) {
    RemoteHostDevice host;
    host.platform = c.platform;
    host.isOnline = true;
    host.deviceId = "dev_other";
    const HostCardModel card = dashboard.hostCard(host);
    EXPECT_EQ(card.platformLabel, QString::fromUtf8(c.label)) << c.platform;
    EXPECT_EQ(card.deviceKind, c.kind) << c.platform;
    EXPECT_TRUE(card.connectEnabled);
    EXPECT_EQ(card.connectText, QString::fromUtf8("접속"));
  }
  // Only the id is set here. A device left at its defaults counts as offline, so its card cannot
  // connect and tells the user to start the app there.
  RemoteHostDevice offline;
  offline.deviceId = "dev_x";
  EXPECT_FALSE(dashboard.hostCard(offline).connectEnabled);
  EXPECT_EQ(dashboard.hostCard(offline).statusLine, QString::fromUtf8("오프라인 · 컴퓨터에서 앱을 켜 주세요"));
  EXPECT_EQ(hostCardEntranceDelay(0), 0ms);
  // Each card enters 45 ms after the one before, so card 3 waits 3 * 45 = 135 ms. Card 9 would
  // wait 405 ms and is held at the limit of 220 ms.
  EXPECT_EQ(hostCardEntranceDelay(3), 135ms);
  EXPECT_EQ(hostCardEntranceDelay(9), 220ms);
}

TEST(HostListHeading, NamesTheKindsOfComputerInTheList) {
  const auto hostsOf = [](std::vector<std::string> platforms) {
    std::vector<RemoteHostDevice> hosts;
    for (auto& platform : platforms) {
      RemoteHostDevice host;
      host.platform = std::move(platform);
      hosts.push_back(host);
    }
    return hosts;
  };
  // An empty list gets the heading without brackets. Each kind is named once however many
  // computers share it, so two Linux hosts and a Mac give "Linux PC · Mac", and the empty platform
  // joins Windows as it does on the cards.
  const std::pair<std::vector<std::string>, const char*> kCases[] = {
      {{}, "내 등록 컴퓨터"},
      {{"linux", "linux"}, "내 등록 컴퓨터 (Linux PC)"},
      {{"linux", "macos", "linux"}, "내 등록 컴퓨터 (Linux PC · Mac)"},
      {{"macos", "windows", ""}, "내 등록 컴퓨터 (Mac · Windows PC)"},
  };
  for (const auto& [platforms, heading] : kCases) {
    EXPECT_EQ(hostListHeadingFor(hostsOf(platforms)), QString::fromUtf8(heading)) << platforms.size();
  }
}

}  // namespace
}  // namespace quorvex::viewer
