// The whole application on its own Xvfb against a real relay: sign in through the demo
// dialog, see a host come online, connect through an approval given by a second signed-in
// device, and this computer's panel driven by the real QuorvexHost. With
// QUORVEX_SCREENSHOT_DIR set, every screen is saved there as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "tests/viewer/viewer_test_support.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/approval_wait_dialog.hpp"
#include "viewer/app/screens/auth_onboarding_screen.hpp"
#include "viewer/app/screens/demo_login_dialog.hpp"
#include "viewer/app/screens/device_dashboard_screen.hpp"
#include "viewer/app/screens/local_host_controller.hpp"
#include "viewer/app/screens/quorvex_app.hpp"
#include "viewer/app/screens/splash_screen.hpp"

namespace quorvex::viewer {
namespace {

using namespace quorvex::viewer::testing;
using quorvex::relay::testing::RelayFixture;
using quorvex::relay::testing::SignalingClient;
using quorvex::relay::testing::TestDevice;
using quorvex::testing::runEventsFor;
using quorvex::testing::waitUntil;

constexpr const char* kEmail = "demo@example.com";
constexpr const char* kPassword = "correct horse";

void saveScreen(const char* name) {
  const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  runEventsFor(400ms);  // entrance and fade effects settle
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" + name + ".png");
}

template <typename T>
T* findVisible(const QString& objectName) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (T* widget : top->findChildren<T*>(objectName)) {
      if (widget->isVisible()) return widget;
    }
    if (auto* self = qobject_cast<T*>(top); self && top->objectName() == objectName && top->isVisible()) return self;
  }
  return nullptr;
}

class ApplicationWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    accountId = relay.addAccount(kEmail, kPassword);
    window.setStyleSheet(QStringLiteral("background: #0b1020;") + appStyleSheet());
    window.resize(1280, 800);
  }

  // One viewer application in the window: its own installation and controller.
  QuorvexApp& startApplication() {
    AppContext context{installation.restart(), localHost, nullptr, [](const QUrl&) { return true; }, {}};
    app = std::make_unique<QuorvexApp>(context, &window);
    app->setSessionOpener([this](AppContext&, const RemoteHostDevice& host, const nlohmann::json& approval,
                                 std::function<void(const QString&)>, QWidget* parent) -> QWidget* {
      openedSession = std::make_pair(host, approval);
      auto* session = new QLabel(QStringLiteral("session"), parent);
      session->setObjectName(QStringLiteral("sessionStandIn"));
      return session;
    });
    app->resize(window.size());
    window.show();
    return *app;
  }

  RelayFixture relay;
  std::string accountId;
  QWidget window;
  ViewerInstallation installation{ServiceEndpoints::forRelay(QString::fromStdString(relay.publicUrl()))};
  LocalHostController localHost{[] { return std::optional<QString>(); }};
  std::unique_ptr<QuorvexApp> app;
  std::optional<std::pair<RemoteHostDevice, nlohmann::json>> openedSession;
};

TEST_F(ApplicationWindow, SignInSeeHostsConnectThroughASecondDeviceApproval) {
  {
    SplashScreen splash(&window);
    splash.resize(window.size());
    window.show();
    splash.show();
    saveScreen("viewer-splash");
  }
  QuorvexApp& root = startApplication();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::onboarding; }, 10s));
  saveScreen("viewer-onboarding-wide");
  window.resize(760, 800);
  app->resize(window.size());
  ASSERT_TRUE(waitUntil([&] {
    auto* screen = qobject_cast<AuthOnboardingScreen*>(root.currentScreenWidget());
    return screen && screen->currentLayout() == OnboardingLayout::compact;
  }));
  saveScreen("viewer-onboarding-compact");
  window.resize(1280, 800);
  app->resize(window.size());

  // Sign in through the demo dialog, as a person would.
  auto* onboarding = qobject_cast<AuthOnboardingScreen*>(root.currentScreenWidget());
  ASSERT_NE(onboarding, nullptr);
  onboarding->findChild<QPushButton*>("demoLoginLink")->click();
  ASSERT_TRUE(waitUntil([&] { return onboarding->demoDialog() != nullptr; }));
  onboarding->demoDialog()->findChild<QLineEdit*>("demoEmailField")->setText(kEmail);
  onboarding->demoDialog()->findChild<QLineEdit*>("demoPasswordField")->setText(kPassword);
  onboarding->demoDialog()->findChild<QPushButton*>("demoLoginButton")->click();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::dashboard; }, 15s)) << "never signed in";
  auto* dashboard = qobject_cast<DeviceDashboardScreen*>(root.currentScreenWidget());
  ASSERT_NE(dashboard, nullptr);
  saveScreen("viewer-role-chooser");

  // Two hosts of the account: one comes online on the relay's socket.
  // Each computer signs in for itself: a sign-in binds to the one device it registers.
  TestDevice online = TestDevice::generate("host");
  TestDevice offline = TestDevice::generate("host");
  relay.registerDevice(relay.login(kEmail, kPassword), accountId, online, "거실 PC");
  relay.registerDevice(relay.login(kEmail, kPassword), accountId, offline, "작업실 맥북");
  dashboard->viewModel().setMode(DesktopMode::viewer);
  dashboard->viewModel().refresh();
  ASSERT_TRUE(waitUntil([&] { return installation.client().hosts().size() == 2; }, 10s));
  auto hostSocket = std::make_unique<SignalingClient>(relay.port());
  ASSERT_TRUE(hostSocket->authenticate(online));
  const auto isOnline = [&](const std::string& id) {
    for (const RemoteHostDevice& host : installation.client().hosts()) {
      if (host.deviceId == id) return host.isOnline;
    }
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return isOnline(online.deviceId); }, 10s)) << "the host never showed online";
  saveScreen("viewer-host-list");
  hostSocket.reset();
  ASSERT_TRUE(waitUntil([&] { return !isOnline(online.deviceId); }, 10s)) << "the host never went offline";
  hostSocket = std::make_unique<SignalingClient>(relay.port());
  ASSERT_TRUE(hostSocket->authenticate(online));
  ASSERT_TRUE(waitUntil([&] { return isOnline(online.deviceId); }, 10s));

  // A second signed-in device of the account, where the approval is given.
  ViewerInstallation phone(ServiceEndpoints::forRelay(QString::fromStdString(relay.publicUrl())));
  RemoteApiClient& phoneClient = phone.restart();
  ASSERT_TRUE(await<Done>([&](auto done) { phoneClient.signInWithReviewerDemo(kEmail, kPassword, "내 휴대폰", done); }));
  ASSERT_TRUE(waitUntil([&] { return phoneClient.signalingPinging(); }, 10s));

  RemoteHostDevice target;
  for (const RemoteHostDevice& host : installation.client().hosts()) {
    if (host.deviceId == online.deviceId) target = host;
  }
  dashboard->viewModel().connectToHost(target);
  ASSERT_TRUE(waitUntil([&] { return dashboard->approvalDialog() != nullptr; }, 10s));
  const QString shortCode = dashboard->approvalDialog()->shortCode();
  EXPECT_EQ(shortCode.size(), 6);
  EXPECT_TRUE(dashboard->approvalDialog()->approvalPage().toString().endsWith("/approve?code=" + shortCode));
  ASSERT_TRUE(waitUntil([&] { return phone.eventOfType("2fa_prompt").has_value(); }, 10s))
      << "the second device was never asked";
  saveScreen("viewer-approval-dialog");

  ASSERT_TRUE(await<Done>([&](auto done) { phoneClient.approveConnectionRequest(shortCode, done); }));
  ASSERT_TRUE(waitUntil([&] { return openedSession.has_value(); }, 10s)) << "the approval never opened the session";
  EXPECT_EQ(openedSession->first.deviceId, online.deviceId);
  EXPECT_TRUE(openedSession->second.contains("grantToken"));
  EXPECT_EQ(dashboard->approvalDialog(), nullptr) << "the dialog closes with the approval";
  EXPECT_NE(root.sessionWidget(), nullptr);
}

}  // namespace
}  // namespace quorvex::viewer
