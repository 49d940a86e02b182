// The whole application in windows on its own Xvfb against a real relay: sign in through the
// demo dialog, see hosts come online and go offline, connect through an approval given in a
// second viewer's prompt, pair a computer with the dialog's code and revoke it, and make this
// computer a host from its panel with the real QuorvexHost. With QUORVEX_SCREENSHOT_DIR set,
// every screen is saved there as a PNG.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <ctime>
#include <optional>

#include "host/signaling/host_account_linker.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/host/identity/store_fixture.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "tests/viewer/viewer_test_support.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/dialogs/approval_wait_dialog.hpp"
#include "viewer/app/screens/onboarding/auth_onboarding_screen.hpp"
#include "viewer/app/screens/dialogs/relay_address_dialog.hpp"
#include "viewer/app/screens/dialogs/connection_approval_dialog.hpp"
#include "viewer/app/screens/dialogs/demo_login_dialog.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_screen.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"
#include "viewer/app/screens/quorvex_app.hpp"
#include "viewer/app/screens/splash_screen.hpp"

namespace quorvex::viewer {
namespace {

using namespace quorvex::viewer::testing;
using quorvex::relay::testing::RelayFixture;
using quorvex::relay::testing::SignalingClient;
using quorvex::relay::testing::TestDevice;
using quorvex::testing::runEventsFor;
using quorvex::testing::TempDir;
using quorvex::testing::waitUntil;

// The account behind the tests here: SetUp adds it to the relay, the demo dialog is filled with
// it, and relay.login() uses it when a test registers further devices. The three must agree, so
// change it only here.
constexpr const char* kEmail = "demo@example.com";
constexpr const char* kPassword = "correct horse";

// Saves what the screen shows over `area` (its dialogs included).
void saveScreen(const char* name, const QWidget& area) {
  // Returning before the wait keeps an ordinary run from paying 400 ms for each picture.
  const QByteArray folder = qgetenv("QUORVEX_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  runEventsFor(400ms);  // entrance and fade effects settle before the picture
  // The picture is cut out of the X screen, not rendered from the widget, so separate dialog
  // windows lying over the area appear in it. So does any other window on top, which is why
  // callers raise the window they want first.
  const QRect frame = area.frameGeometry();
  QGuiApplication::primaryScreen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(QString::fromUtf8(folder) + "/" + name + ".png");
}

// Searches the whole process, and two viewers can live in one QApplication, so the result may
// belong to either of them. Use ViewerWindow::child() to stay within one window. Hidden widgets
// with the same name are passed over, which lets a test treat null as "not on screen".
template <typename T>
T* findVisible(const QString& objectName) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // findChildren() returns descendants only, so a dialog that is itself a top-level widget has
    // to be compared here.
    if (auto* self = qobject_cast<T*>(top); self && top->objectName() == objectName && top->isVisible()) return self;
    for (T* widget : top->findChildren<T*>(objectName)) {
      if (widget->isVisible()) return widget;
    }
  }
  return nullptr;
}

// A device missing from the list counts as offline too, so a false result does not tell the two
// apart; isListed() does.
bool isOnline(RemoteApiClient& client, const std::string& deviceId) {
  for (const RemoteHostDevice& host : client.hosts()) {
    if (host.deviceId == deviceId) return host.isOnline;
  }
  return false;
}

// Ignores the online state, so it suits pairing and revoking, where the computer holds no
// connection to the relay's socket.
bool isListed(RemoteApiClient& client, const std::string& deviceId) {
  for (const RemoteHostDevice& host : client.hosts()) {
    if (host.deviceId == deviceId) return true;
  }
  return false;
}

// One viewer program: its window, its own installation and its application.
class ViewerWindow {
 public:
  // `startRelay` is where the viewer first looks for its relay; by default the test's relay.
  ViewerWindow(const RelayFixture& relay, LocalHostController& localHost, QPoint position,
               std::optional<QString> startRelay = std::nullopt)
      : installation_(ServiceEndpoints::forRelay(startRelay.value_or(QString::fromStdString(relay.publicUrl())))),
        localHost_(localHost) {
    dressAsAppRoot(&window_);
    window_.resize(1280, 800);
    window_.move(position);
  }

  // Builds the application here and not in the constructor, so a test can first show something
  // else in the window, such as the splash. Until this has run app_ is null, so app(),
  // dashboard(), resize() and the sign-in helper must come after it.
  QuorvexApp& start() {
    // The URL callback reports success without doing anything with the address, so a test run
    // starts no browser.
    AppContext context{installation_.restart(), localHost_, nullptr, [](const QUrl&) { return true; }, {}};
    app_ = std::make_unique<QuorvexApp>(context, &window_);
    // A plain label stands in for the remote session. The host and approval the application hands
    // over are kept in openedSession, where a test can check them without a real stream.
    app_->setSessionOpener([this](AppContext&, const RemoteHostDevice& host, const SessionApproval& approval,
                                  std::function<void(const QString&)>, QWidget* parent) -> QWidget* {
      openedSession = std::make_pair(host, approval);
      auto* session = new QLabel(QStringLiteral("session"), parent);
      session->setObjectName(QStringLiteral("sessionStandIn"));
      return session;
    });
    // No layout ties the application widget to the window, so its size is copied by hand, here and
    // again in resize().
    app_->resize(window_.size());
    // The window may already be shown (a splash came first): a new child needs its own show.
    app_->show();
    window_.show();
    return *app_;
  }

  // Through the demo dialog, as a person would; the dashboard when it worked.
  DeviceDashboardScreen* signInThroughDemoDialog() {
    // Works only from the onboarding screen and gives null on any other, so callers wait for
    // RootScreen::onboarding after start() and then assert on the result.
    auto* onboarding = qobject_cast<AuthOnboardingScreen*>(app_->currentScreenWidget());
    if (!onboarding) return nullptr;
    onboarding->findChild<QPushButton*>("demoLoginLink")->click();
    if (!waitUntil([&] { return onboarding->demoDialog() != nullptr; })) return nullptr;
    onboarding->demoDialog()->findChild<QLineEdit*>("demoEmailField")->setText(kEmail);
    onboarding->demoDialog()->findChild<QLineEdit*>("demoPasswordField")->setText(kPassword);
    onboarding->demoDialog()->findChild<QPushButton*>("demoLoginButton")->click();
    // Reaching the dashboard is what counts as signed in. The longer limit leaves room for the
    // exchange with the relay that follows the click.
    if (!waitUntil([&] { return app_->currentScreen() == RootScreen::dashboard; }, 15s)) return nullptr;
    return dashboard();
  }

  // Null while any other screen is showing, because the cast fails; a pointer obtained earlier is
  // not refreshed by this.
  DeviceDashboardScreen* dashboard() const { return qobject_cast<DeviceDashboardScreen*>(app_->currentScreenWidget()); }
  QuorvexApp& app() { return *app_; }
  QWidget& window() { return window_; }
  RemoteApiClient& client() { return installation_.client(); }
  void resize(int width, int height) {
    window_.resize(width, height);
    app_->resize(window_.size());
  }

  // Looks only below this viewer's own window, so with two viewers open it cannot return the other
  // one's widget. Null when nothing visible carries the name, which makes it usable as a waitUntil
  // condition.
  template <typename T>
  T* child(const QString& objectName) const {
    for (T* widget : window_.findChildren<T*>(objectName)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }

  // Stays empty until the application asks for a session, so has_value() doubles as the sign that
  // a connection was approved.
  std::optional<std::pair<RemoteHostDevice, SessionApproval>> openedSession;

 private:
  QWidget window_;
  ViewerInstallation installation_;
  LocalHostController& localHost_;
  // Declared last so that it is destroyed first. The application widget is also a child of
  // window_; were the window to go first, Qt would delete the widget and this pointer would then
  // delete it a second time.
  std::unique_ptr<QuorvexApp> app_;
};

// GoogleTest builds a new fixture object for each test, so each starts with its own relay and
// account and sees no devices left by another.
class ApplicationWindow : public ::testing::Test {
 protected:
  void SetUp() override { accountId = relay.addAccount(kEmail, kPassword); }

  RelayFixture relay;
  std::string accountId;
  // The function that names the host executable returns nothing, so viewers given this controller
  // have no QuorvexHost to run. ThisComputerAsHost supplies a real path instead.
  LocalHostController noLocalHost{[] { return std::optional<QString>(); }};
};

// A viewer that starts pointed at nothing (no environment variable, no relay file) reaches
// the relay only through the address typed into its window, and signs in there.
TEST_F(ApplicationWindow, SignsInToARelayNamedOnlyInTheWindow) {
  // The starting address differs from the test relay's, so the sign-in at the end can succeed only
  // if the address typed into the dialog has really taken its place.
  ViewerWindow viewer(relay, noLocalHost, {0, 0}, QStringLiteral("http://127.0.0.1:9"));
  QuorvexApp& root = viewer.start();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::onboarding; }, 20s));
  auto* screen = qobject_cast<AuthOnboardingScreen*>(root.currentScreenWidget());
  ASSERT_NE(screen, nullptr);
  screen->findChild<QPushButton*>("changeRelayButton")->click();
  ASSERT_NE(screen->relayDialog(), nullptr);
  screen->relayDialog()->findChild<QLineEdit*>("relayUrlField")->setText(QString::fromStdString(relay.publicUrl()));
  screen->relayDialog()->findChild<QPushButton*>("relaySaveButton")->click();
  // The dialog pointer going back to null is the sign that the address was accepted. Signing in
  // earlier could still use the old one.
  ASSERT_TRUE(waitUntil([&] { return screen->relayDialog() == nullptr; }, 10s)) << "the relay was not kept";
  EXPECT_EQ(screen->findChild<QLabel*>("relayAddressLabel")->text(),
            QString::fromUtf8("릴레이: ") + QString::fromStdString(relay.publicUrl()));
  ASSERT_NE(viewer.signInThroughDemoDialog(), nullptr) << "never signed in on the relay named in the window";
}

TEST_F(ApplicationWindow, SignInSeeHostsConnectThroughASecondViewersApproval) {
  ViewerWindow viewer(relay, noLocalHost, {0, 0});
  {
    // The splash lives on the stack as a child of the window, and the closing brace removes it
    // before start() puts the application into the same window.
    SplashScreen splash(&viewer.window());
    splash.resize(viewer.window().size());
    viewer.window().show();
    splash.show();
    saveScreen("viewer-splash", viewer.window());
  }
  QuorvexApp& root = viewer.start();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::onboarding; }, 10s));
  saveScreen("viewer-onboarding-wide", viewer.window());
  viewer.resize(760, 800);
  // The layout follows the new width once events have run, so it is polled. The screen is fetched
  // anew on each pass, and a null cast simply counts as not there yet.
  ASSERT_TRUE(waitUntil([&] {
    auto* screen = qobject_cast<AuthOnboardingScreen*>(root.currentScreenWidget());
    return screen && screen->currentLayout() == OnboardingLayout::compact;
  }));
  saveScreen("viewer-onboarding-compact", viewer.window());
  // Back to the wide size, which the remaining pictures and steps of this test use.
  viewer.resize(1280, 800);
  {
    // The relay's setting: its address as it stands, checked against the relay and kept.
    auto* screen = qobject_cast<AuthOnboardingScreen*>(root.currentScreenWidget());
    ASSERT_NE(screen, nullptr);
    screen->openRelayDialog();
    ASSERT_NE(screen->relayDialog(), nullptr);
    saveScreen("viewer-relay-dialog", viewer.window());
    screen->relayDialog()->findChild<QPushButton*>("relaySaveButton")->click();
    ASSERT_TRUE(waitUntil([&] { return screen->relayDialog() == nullptr; }, 10s)) << "the relay was not kept";
  }

  DeviceDashboardScreen* dashboard = viewer.signInThroughDemoDialog();
  ASSERT_NE(dashboard, nullptr) << "never signed in";
  saveScreen("viewer-role-chooser", viewer.window());

  // Two computers of the account, one on Linux that comes online on the relay's socket.
  // Each computer signs in for itself: a sign-in binds to the one device it registers.
  TestDevice online = TestDevice::generate("host");
  online.platform = "linux";
  online.osVersion = "Debian GNU/Linux 12 (bookworm)";
  TestDevice offline = TestDevice::generate("host");
  offline.osVersion = "macOS 14.5";
  relay.registerDevice(relay.login(kEmail, kPassword), accountId, online, "거실 PC");
  relay.registerDevice(relay.login(kEmail, kPassword), accountId, offline, "작업실 맥북");
  viewer.child<QPushButton>("viewerRoleCardButton")->click();
  // Both computers were registered directly at the relay, so the viewer is told to fetch the list.
  // This is the only explicit refresh in the test; the online and offline changes below must reach
  // the viewer without one.
  dashboard->viewModel().refresh();
  // Exactly two: the signed-in viewer is a device of the account as well, but it must not appear
  // among the hosts.
  ASSERT_TRUE(waitUntil([&] { return viewer.client().hosts().size() == 2; }, 10s));
  // Held by pointer so the test can drop the connection and open a new one midway. The computer is
  // online only while this socket is.
  auto hostSocket = std::make_unique<SignalingClient>(relay.port());
  ASSERT_TRUE(hostSocket->authenticate(online));
  ASSERT_TRUE(waitUntil([&] { return isOnline(viewer.client(), online.deviceId); }, 10s))
      << "the host never showed online";
  saveScreen("viewer-host-list", viewer.window());
  // Destroying the client closes the socket without any sign-out, and the viewer has to notice
  // that by itself.
  hostSocket.reset();
  ASSERT_TRUE(waitUntil([&] { return !isOnline(viewer.client(), online.deviceId); }, 10s))
      << "the host never went offline";
  // The connection attempt further down needs the computer online, so it comes back on a fresh
  // socket.
  hostSocket = std::make_unique<SignalingClient>(relay.port());
  ASSERT_TRUE(hostSocket->authenticate(online));
  ASSERT_TRUE(waitUntil([&] { return isOnline(viewer.client(), online.deviceId); }, 10s));

  // A second viewer of the account, signed in on its own, where the request is approved.
  ViewerWindow second(relay, noLocalHost, {0, 0});
  second.start();
  ASSERT_TRUE(waitUntil([&] { return second.app().currentScreen() == RootScreen::onboarding; }, 10s));
  ASSERT_NE(second.signInThroughDemoDialog(), nullptr) << "the second viewer never signed in";
  // The approval request is to show up in this viewer, so its signaling must be running before the
  // first viewer sends one.
  ASSERT_TRUE(waitUntil([&] { return second.client().signalingPinging(); }, 10s));

  // Both windows sit at the same position and the second was shown last, so the first has to come
  // to the front before it is photographed.
  viewer.window().raise();
  viewer.window().activateWindow();
  // The online computer's own button: the list's order is the relay's, not this test's.
  QPushButton* connectButton = nullptr;
  // Card and button are looked up again on each pass, so no pointer is kept from an earlier state
  // of the list. A card without an enabled button counts as not ready.
  ASSERT_TRUE(waitUntil(
      [&] {
        auto* card = viewer.child<HostCard>(QStringLiteral("hostCard_") + online.deviceId.c_str());
        connectButton = card ? card->findChild<QPushButton*>("hostConnectButton") : nullptr;
        return connectButton && connectButton->isEnabled();
      },
      10s))
      << "the online computer's card offers no connection";
  connectButton->click();
  ASSERT_TRUE(waitUntil([&] { return dashboard->approvalDialog() != nullptr; }, 20s));
  // Copied now because the dialog is gone once the approval arrives, while the code is still
  // needed for the second viewer's prompt.
  const QString shortCode = dashboard->approvalDialog()->shortCode();
  EXPECT_EQ(shortCode.size(), 6);
  // The approval page carries the same code as the dialog: a code of ABC123 must give an address
  // ending in /approve?code=ABC123.
  EXPECT_TRUE(dashboard->approvalDialog()->approvalPage().toString().endsWith("/approve?code=" + shortCode));
  saveScreen("viewer-approval-dialog", viewer.window());

  ConnectionApprovalDialog* prompt = nullptr;
  // The assignment inside the condition is intended: it stores the prompt and tests it for null in
  // one step. The search covers all windows, since the prompt belongs to the second viewer.
  ASSERT_TRUE(waitUntil([&] { return (prompt = findVisible<ConnectionApprovalDialog>("connectionApprovalDialog")); }, 10s))
      << "the second viewer never asked for the approval";
  EXPECT_TRUE(prompt->findChild<QLabel*>("approvalRequestText")->text().contains("거실 PC"));
  // The code travels as it would between people: read off the requesting viewer, typed into the
  // approving one.
  prompt->findChild<QLineEdit*>("approvalCodeField")->setText(shortCode);
  second.window().raise();
  prompt->raise();  // no window manager keeps a dialog above its window here
  saveScreen("viewer-incoming-approval", second.window());
  prompt->findChild<QPushButton*>("approvalApproveButton")->click();

  ASSERT_TRUE(waitUntil([&] { return viewer.openedSession.has_value(); }, 10s)) << "the approval never opened the session";
  EXPECT_EQ(viewer.openedSession->first.deviceId, online.deviceId);
  // The grant has to reach the session opener along with the host; opening a session for the right
  // computer is not enough.
  EXPECT_TRUE(viewer.openedSession->second.grantToken.has_value());
  EXPECT_EQ(dashboard->approvalDialog(), nullptr) << "the dialog closes with the approval";
  EXPECT_NE(root.sessionWidget(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return !findVisible<ConnectionApprovalDialog>("connectionApprovalDialog"); }))
      << "the approving viewer's prompt stayed open";
}

TEST_F(ApplicationWindow, ADeviceNobodyAddedIsAnnouncedAndRemovedFromTheAccountSheet) {
  ViewerWindow viewer(relay, noLocalHost, {0, 0});
  QuorvexApp& root = viewer.start();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::onboarding; }, 10s));
  ASSERT_NE(viewer.signInThroughDemoDialog(), nullptr) << "never signed in";
  // The stranger registers only after signaling runs, so the viewer is already listening when
  // there is something to announce.
  ASSERT_TRUE(waitUntil([&] { return viewer.client().signalingPinging(); }, 10s));

  // Someone with the password signs in elsewhere and adds a viewer of their own.
  TestDevice stranger = TestDevice::generate("viewer");
  relay.registerDevice(relay.login(kEmail, kPassword), accountId, stranger, "Unknown tablet");
  QLabel* toast = nullptr;
  // The label is searched and its text compared on each pass, because a toast about something else
  // may be showing first.
  ASSERT_TRUE(waitUntil([&] {
    toast = viewer.child<QLabel>("toast");
    return toast && toast->text().contains("Unknown tablet");
  }, 10s)) << "the new device was not announced";
  EXPECT_TRUE(toast->text().contains(deviceRoleLabel("viewer")));
  saveScreen("viewer-device-added-notice", viewer.window());

  // Each remove button is named after its device, so the test presses the stranger's and does not
  // depend on the order of the list.
  const QString removeName = QStringLiteral("removeDevice_") + QString::fromStdString(stranger.deviceId);
  QPushButton* remove = nullptr;
  // The sheet is opened once the account's device list holds the stranger, so it has the device to
  // show from the start.
  ASSERT_TRUE(waitUntil([&] {
    const auto& devices = viewer.client().accountDevices();
    return std::any_of(devices.begin(), devices.end(), [&](const AccountDevice& d) { return d.deviceId == stranger.deviceId; });
  }, 10s));
  viewer.child<QPushButton>("accountButton")->click();
  ASSERT_TRUE(waitUntil([&] { return (remove = findVisible<QPushButton>(removeName)); }, 10s))
      << "the account sheet does not offer to remove the new viewer";
  EXPECT_FALSE(findVisible<QPushButton>(QStringLiteral("removeDevice_") +
                                        QString::fromStdString(viewer.client().viewerDeviceId().value_or(""))))
      << "the sheet offers to remove the device it runs on";
  auto* relayLine = findVisible<QLabel>(QStringLiteral("accountRelayLabel"));
  ASSERT_NE(relayLine, nullptr) << "the account sheet does not name its relay";
  // Only the beginning is compared, which leaves the line free to say more after the address.
  EXPECT_TRUE(relayLine->text().startsWith(QString::fromUtf8("릴레이: ") + QString::fromStdString(relay.publicUrl())));
  saveScreen("viewer-account-devices", viewer.window());
  remove->click();
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = findVisible<QPushButton>("removeDeviceDialogConfirm")); }));
  confirm->click();
  // The relay itself is asked, using the stranger's own token, because a row vanishing from the
  // sheet would not prove the access ended. It is polled since the removal is still on its way
  // after the click.
  EXPECT_TRUE(waitUntil([&] { return relay.get("/v1/remote/devices", stranger.accessToken).status == 401u; }, 10s))
      << "the removed device's token still works";
}

TEST_F(ApplicationWindow, PairAComputerWithTheDialogsCodeThenRevokeIt) {
  ViewerWindow viewer(relay, noLocalHost, {0, 0});
  QuorvexApp& root = viewer.start();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::onboarding; }, 10s));
  ASSERT_NE(viewer.signInThroughDemoDialog(), nullptr) << "never signed in";
  viewer.child<QPushButton>("viewerRoleCardButton")->click();
  QPushButton* first = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (first = viewer.child<QPushButton>("firstPairingButton")); }, 10s))
      << "an account without computers shows no empty state";
  first->click();
  QLabel* code = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (code = findVisible<QLabel>("pairingCode")); }, 10s)) << "no pairing dialog";
  saveScreen("viewer-pairing-dialog", viewer.window());

  // The other computer types the code into its host settings: the host's own linker.
  quorvex::testing::StoreFixture hostFiles;
  hostFiles.now = std::time(nullptr);
  auto store = hostFiles.open();
  store->update([&](host::HostPersistedState& state) {
    state.serverHttpBase = relay.publicUrl();
    state.serverWsUrl = "ws://127.0.0.1:" + std::to_string(relay.port()) + "/ws/remote";
  });
  host::HostAccountLinker linker(*store, host::SignalingTimings{});
  // Two levels because "no error" is itself an empty optional: outer empty means the callback has
  // not run, outer set with inner empty means success, and inner set means failure.
  std::optional<std::optional<Error>> claimed;
  linker.claimPairingCode(code->text().toStdString(), "서재 데스크톱", [&](std::optional<Error> error) { claimed = error; });
  ASSERT_TRUE(waitUntil([&] { return claimed.has_value(); }, 10s));
  // GoogleTest evaluates the streamed text only when the comparison fails, and then an error is
  // present, so the dereference never meets an empty optional.
  ASSERT_EQ(*claimed, std::nullopt) << "the host could not claim the dialog's code: " << (*claimed)->description;
  // A successful claim leaves the new device's id in the host's store. Falling back to an empty
  // string turns a missing id into a failed assertion instead of an exception.
  const std::string hostId = store->state().deviceId.value_or("");
  ASSERT_FALSE(hostId.empty());

  findVisible<QPushButton>("pairingDoneButton")->click();
  // No refresh is requested after the dialog closes; the new computer has to appear through the
  // viewer's own update.
  ASSERT_TRUE(waitUntil([&] { return isListed(viewer.client(), hostId); }, 10s)) << "the paired computer is not listed";
  HostCard* card = nullptr;
  // The card is awaited separately from the list entry, as the widget may be built later than the
  // data it shows.
  ASSERT_TRUE(waitUntil([&] { return (card = viewer.child<HostCard>(QStringLiteral("hostCard_") + hostId.c_str())); }));
  EXPECT_EQ(card->findChild<QLabel*>("hostName")->text(), "서재 데스크톱");
  // The test gave the linker only a code and a name, so the platform shown here is what the host
  // reported about itself.
  EXPECT_EQ(card->findChild<QLabel*>("hostPlatform")->text(), "Linux");

  // The action is triggered directly, which avoids opening a popup menu that would have to be
  // navigated.
  card->findChild<QAction*>("revokeAction")->trigger();
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = findVisible<QPushButton>("revokeDialogConfirm")); }));
  saveScreen("viewer-revoke-dialog", viewer.window());
  confirm->click();
  ASSERT_TRUE(waitUntil([&] { return !isListed(viewer.client(), hostId); }, 10s)) << "the revoked computer is still listed";
  // The client's list and the screen are checked one after the other: an entry gone from the data
  // must also lose its card.
  EXPECT_TRUE(waitUntil([&] { return !viewer.child<HostCard>(QStringLiteral("hostCard_") + hostId.c_str()); }));

  // The revoked computer's sign-in no longer works: it cannot register itself again.
  std::optional<std::optional<Error>> registered;
  // The same linker and store are used again, so the attempt is made with what the claim left
  // behind. Here the inner optional must hold an error.
  linker.registerHostDevice([&](std::optional<Error> error) { registered = error; });
  ASSERT_TRUE(waitUntil([&] { return registered.has_value(); }, 10s));
  EXPECT_NE(*registered, std::nullopt) << "the revoked host registered again with its old token";
}

// This computer as a host, driven through the real QuorvexHost's command line. Its files go
// to a home of their own; its agent runs on this test's X display.
class ThisComputerAsHost : public ApplicationWindow {
 protected:
  // The variables are set before the test body starts any QuorvexHost, because a child process
  // takes over the environment as it is at its start. The base part runs first to create the
  // account the viewer signs in with.
  void SetUp() override {
    ApplicationWindow::SetUp();
    previousHome_ = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(hostHome_.path().string()));
    qputenv("QUORVEX_RELAY_URL", QByteArray::fromStdString(relay.publicUrl()));
  }

  // Runs after a failed assertion as well, so an agent is not left behind. The stop command must
  // come before HOME is restored: it has to see the same home as the agent it is meant to reach.
  void TearDown() override {
    // The agent outlives its viewer by design: stop it here.
    QProcess stop;
    stop.start(QStringLiteral(QUORVEX_HOST_EXE), {QStringLiteral("--stop-daemon")});
    stop.waitForFinished(10'000);
    qputenv("HOME", previousHome_);
    qunsetenv("QUORVEX_RELAY_URL");
  }

  TempDir hostHome_;
  QByteArray previousHome_;
  LocalHostController localHost{[] { return std::optional<QString>(QStringLiteral(QUORVEX_HOST_EXE)); }};
};

TEST_F(ThisComputerAsHost, EnabledFromThePanelItIsListedOnlineAsThisComputer) {
  ViewerWindow viewer(relay, localHost, {0, 0});
  QuorvexApp& root = viewer.start();
  ASSERT_TRUE(waitUntil([&] { return root.currentScreen() == RootScreen::onboarding; }, 10s));
  ASSERT_NE(viewer.signInThroughDemoDialog(), nullptr) << "never signed in";
  // Until a first status has arrived, the controller knows nothing about the host, and the check
  // that no PIN is set would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return localHost.statusSeen(); }, 10s)) << "QuorvexHost --status-json never answered";
  EXPECT_FALSE(localHost.hasPin());

  viewer.child<QPushButton>("hostRoleCardButton")->click();
  QLineEdit* name = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (name = viewer.child<QLineEdit>("hostNameField")); }));
  name->setText(QStringLiteral("테스트 데스크톱"));
  viewer.child<QLineEdit>("hostPinField")->setText(QStringLiteral("246810"));
  viewer.child<QPushButton>("enableHostButton")->click();
  // A running agent and a device id are separate steps, so both are awaited; the id is needed to
  // find this computer in the list. The limit is generous because a real process starts and
  // registers.
  ASSERT_TRUE(waitUntil([&] { return localHost.daemonRunning() && !localHost.deviceId().isEmpty(); }, 30s))
      << "the agent never ran; status: " << localHost.statusText().toStdString();
  const std::string hostId = localHost.deviceId().toStdString();
  EXPECT_TRUE(localHost.hasPin());
  EXPECT_TRUE(viewer.child<QLineEdit>("hostPinField")->text().isEmpty()) << "the PIN stayed in its editor";
  // The agent's own report is not enough: this asks the viewer's client, which knows the state
  // only by way of the relay.
  ASSERT_TRUE(waitUntil([&] { return isOnline(viewer.client(), hostId); }, 30s)) << "this computer never came online";
  ASSERT_TRUE(waitUntil([&] { return localHost.statusText().startsWith("🟢"); }, 15s));
  saveScreen("viewer-local-host-panel", viewer.window());

  viewer.child<QPushButton>("viewerModeTab")->click();
  HostCard* card = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (card = viewer.child<HostCard>(QStringLiteral("hostCard_") + hostId.c_str())); }));
  EXPECT_EQ(card->findChild<QLabel*>("hostName")->text(), "테스트 데스크톱");
  EXPECT_TRUE(card->findChild<QLabel*>("thisComputerChip")->isVisible());
  // One's own computer is listed but cannot be connected to: its button stays in place with
  // another text and is disabled.
  auto* connectButton = card->findChild<QPushButton*>("hostConnectButton");
  EXPECT_EQ(connectButton->text(), "현재 기기");
  EXPECT_FALSE(connectButton->isEnabled());
  saveScreen("viewer-host-list-this-computer", viewer.window());

  viewer.child<QPushButton>("hostModeTab")->click();
  QPushButton* stop = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (stop = viewer.child<QPushButton>("stopHostButton")); }));
  stop->click();
  // Also waits for isBusy() to clear, since the agent can be gone while the controller is still
  // finishing the stop command.
  ASSERT_TRUE(waitUntil([&] { return !localHost.daemonRunning() && !localHost.isBusy(); }, 20s)) << "the agent kept running";
  // The controller keeps apart a stop asked for by the user and an agent that merely is not
  // running.
  EXPECT_TRUE(localHost.userStopped());
  EXPECT_TRUE(waitUntil([&] { return !isOnline(viewer.client(), hostId); }, 20s)) << "this computer stayed online";
}

}  // namespace
}  // namespace quorvex::viewer
