#include "tests/e2e/session_loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/protocol/unix_time.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/relay/relay_test_support.hpp"
#include "viewer/app/screens/dashboard/desktop_2fa_approval_wait.hpp"
#include "viewer/app/services/desktop_hardware_vault.hpp"
#include "tests/fixtures/fake_hardware_identity.hpp"
#include "viewer/app/services/settings_preference_store.hpp"
#include "tests/fixtures/loopback_port.hpp"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace quorvex::testing {

namespace {

using namespace std::chrono_literals;
using relay::testing::httpRequest;

// Sign-ins leave the bearer empty, since the token is what they ask for; the calls after them pass
// the token they got.
relay::testing::HttpAnswer jsonPost(std::uint16_t port, const std::string& target, const nlohmann::json& body,
                                     const std::string& bearer = "") {
  return httpRequest(port, "POST", target, body.dump(), bearer, {{"Content-Type", "application/json"}});
}

}  // namespace

SessionLoopback::SessionLoopback(Options options) : options_(std::move(options)) {}

// The viewer goes first, while the relay it talks to still runs, then the host, then the relay.
// The display and the temporary folder are members that outlive this body, so the processes never
// lose them while stopping.
SessionLoopback::~SessionLoopback() {
  viewer_.reset();
  // The host is asked to stop by its own command and gets up to 3 seconds to exit; how that went
  // is ignored, as the object is dropped either way. A daemon killed earlier still has its object,
  // so the command runs then too.
  if (hostDaemon_) {
    runProgram(QUORVEX_HOST_EXE, {"--stop-daemon"}, hostEnvironment());
    waitUntil([&] { return hostDaemon_->hasExited(); }, 3s);
  }
  hostDaemon_.reset();
  relay_.reset();
}

std::optional<std::string> SessionLoopback::start() {
  if (options_.gnomeDesktop) {
    gnome_ = std::make_unique<HeadlessGnomeSession>(
        HeadlessGnomeSession::Options{options_.screenWidth, options_.screenHeight});
    if (!gnome_->started()) return "the GNOME desktop did not start: " + gnome_->failure();
  } else {
    display_ = std::make_unique<XvfbDisplay>(XvfbDisplay::Options{options_.screenWidth, options_.screenHeight, 24});
    if (!display_->started()) return "Xvfb did not start: " + display_->failure();
  }
  if (auto failure = startRelay()) return failure;
  if (auto failure = linkHost()) return failure;
  if (auto failure = signInViewer()) return failure;
  return registerApprovingDevice();
}

std::optional<std::string> SessionLoopback::startRelay() {
  // Chosen once and kept, even over a host restart: the host's environment and the viewer's
  // endpoints are both built from this number.
  port_ = freeLoopbackPort();
  const std::string database = (dir_ / "relay.db").string();
  // The account is written to the database file before the server opens it. The password is fed in
  // as input with a newline, not as an argument.
  const auto added =
      runProgram(QUORVEX_RELAY_EXE, {"account", "add", "--email", kEmail, "--db", database}, {}, std::string(kPassword) + "\n");
  if (added.exitCode != 0) return "account add failed: " + added.out;
  std::vector<std::string> arguments{"serve", "--listen", "127.0.0.1:" + std::to_string(port_), "--db", database};
  // The extra arguments follow the five of our own. Two "--turn-url" pairs and one "--turn-secret"
  // pair, for example, make eleven in all.
  arguments.insert(arguments.end(), options_.relayArguments.begin(), options_.relayArguments.end());
  relay_ = std::make_unique<BackgroundProgram>(QUORVEX_RELAY_EXE, arguments, EnvironmentChanges{});
  const bool up = eventually(
      [&] {
        // An exception counts as "not up yet" instead of ending the start, so polling goes on
        // until a 200 arrives or 10 seconds are over.
        try {
          return httpRequest(port_, "GET", "/healthz").status == 200;
        } catch (...) {
          return false;
        }
      },
      10s);
  if (!up) return std::string("the relay did not start");
  return std::nullopt;
}

EnvironmentChanges SessionLoopback::hostEnvironment() const {
  EnvironmentChanges environment{{"HOME", (dir_ / "host-home").string()},
                                 {"QUORVEX_RELAY_URL", "http://127.0.0.1:" + std::to_string(port_)},
                                 {"QUORVEX_SIGNALING_URL", ""},
                                 {"QUORVEX_STUN_URLS", ""},
                                 {"XDG_CONFIG_HOME", ""},
                                 {"XDG_DOWNLOAD_DIR", ""},
                                 {"DISPLAY", display_ ? display_->name() : ""},
                                 // The daemon's own windowing on the host's X server: its
                                 // clipboard is that display's.
                                 {"QT_QPA_PLATFORM", ""}};
  if (gnome_) {
    // A GNOME Wayland session as a login gives it; the daemon draws no window of its own.
    environment["DISPLAY"] = "";
    environment["WAYLAND_DISPLAY"] = gnome_->waylandDisplay();
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["XDG_RUNTIME_DIR"] = gnome_->runtimeDir().string();
    environment["DBUS_SESSION_BUS_ADDRESS"] = gnome_->busAddress();
    environment["QT_QPA_PLATFORM"] = "offscreen";
  }
  for (const auto& [name, value] : options_.hostEnvironment) environment[name] = value;
  return environment;
}

const std::string& SessionLoopback::hostDisplayName() const {
  static const std::string none;
  return display_ ? display_->name() : none;
}

// Signs in on the host's behalf, hands the result to the host program, and starts the daemon only
// once the program has answered with a device id.
std::optional<std::string> SessionLoopback::linkHost() {
  const auto login = jsonPost(port_, "/v1/remote/auth/reviewer-login", {{"email", kEmail}, {"password", kPassword}});
  const Json answer = login.json();
  if (login.status != 200) return "the host's sign-in failed: " + login.body;
  const Json payload = {{"accessToken", answer.value("accessToken", "")},
                        {"accountId", answer["account"].value("accountId", "")},
                        {"displayName", "테스트"},
                        {"deviceName", options_.hostName},
                        {"pin", options_.pin}};
  // The token and the PIN travel on standard input, so they do not show up in the process's
  // argument list.
  const auto synced = runProgram(QUORVEX_HOST_EXE, {"--sync-auth-stdin"}, hostEnvironment(), payload.dump());
  if (synced.exitCode != 0) return "host sync failed: " + synced.out;
  hostDeviceId_ = Json::parse(synced.out, nullptr, false).value("deviceId", "");
  // signInViewer searches the device list for this id, so an empty one ends the start here rather
  // than after that search's 15 seconds.
  if (hostDeviceId_.empty()) return "the host was not registered: " + synced.out;
  return startHostDaemon();
}

// The new program is created before the assignment lets go of the old object, so the old process
// must have ended by then; restartHostDaemon sees to that.
std::optional<std::string> SessionLoopback::startHostDaemon() {
  hostDaemon_ = std::make_unique<BackgroundProgram>(QUORVEX_HOST_EXE,
                                                    std::vector<std::string>{"--daemon", "--no-permission-prompt"},
                                                    hostEnvironment());
  // The viewer's event loop keeps running meanwhile (a restart happens under a live viewer).
  if (!waitUntil([&] { return hostIsIdleOnline(); }, 20s)) return "the host did not come online: " + hostStatus().dump();
  return std::nullopt;
}

// The object stays after the kill, because restartHostDaemon asks it whether the process is gone.
void SessionLoopback::killHostDaemon() {
  if (hostDaemon_) hostDaemon_->kill();
}

// Adds no wait of its own for the daemon process to exit once the command has returned.
int SessionLoopback::stopHostDaemon() const {
  return runProgram(QUORVEX_HOST_EXE, {"--stop-daemon"}, hostEnvironment()).exitCode;
}

std::optional<std::string> SessionLoopback::restartHostDaemon() {
  // Two daemons would share one home folder and one display, so the old one gets 10 seconds to
  // disappear. Without an earlier daemon there is nothing to wait for.
  if (hostDaemon_ && !waitUntil([&] { return hostDaemon_->hasExited(); }, 10s)) return std::string("the old host still runs");
  return startHostDaemon();
}

std::optional<std::string> SessionLoopback::signInViewer() {
  const std::filesystem::path home = dir_ / "viewer-home";
  const auto locations = viewer::ViewerLocations::forHome(home);
  // The secrets file lies in the viewer's own temporary home, apart from the host's, and a fake
  // identity takes the place of the machine's hardware.
  auto sealed = std::make_shared<viewer::DesktopHardwareVault>(locations.configDirectory / "viewer-secrets.sealed",
                                                               std::make_shared<quorvex::testing::FakeHardwareIdentity>(),
                                                               home.string());
  auto vault = std::make_shared<viewer::SecureKeyVault>(
      sealed, std::make_shared<viewer::SettingsPreferenceStore>(
                  viewer::SettingsPreferenceStore::defaultFile(locations.configDirectory)));
  viewer::RemoteApiEnvironment environment;
  environment.openUrl = [](const QUrl&) { return false; };
  environment.operatingSystemVersion = "Debian GNU/Linux 12 (bookworm)";
  viewer_ = std::make_unique<viewer::RemoteApiClient>(
      viewer::ServiceEndpoints::forRelay(QStringLiteral("http://127.0.0.1:%1").arg(port_)), vault, environment);

  bool initialised = false;
  // Only the fact that init reported back matters here; what it delivers is ignored. Sign-in has
  // to wait for it.
  viewer_->init([&](std::optional<Json>) { initialised = true; });
  if (!waitUntil([&] { return initialised; }, 15s)) return std::string("the viewer's client did not start");
  // The outer optional keeps two failures apart: no answer within 20 seconds, and an answer that
  // is itself an error.
  std::optional<viewer::ApiResult<Done>> signedIn;
  viewer_->signInWithReviewerDemo(kEmail, kPassword, QStringLiteral("테스트 뷰어"),
                                  [&](viewer::ApiResult<Done> result) { signedIn.emplace(std::move(result)); });
  if (!waitUntil([&] { return signedIn.has_value(); }, 20s)) return std::string("the viewer's sign-in never ended");
  if (!*signedIn) return "the viewer's sign-in failed: " + viewer::errorText(signedIn->error()).toStdString();

  // The host as the account's device list shows it, online.
  const bool listed = waitUntil(
      [&] {
        // The condition stores while it checks: host_ is filled only from an entry that has the
        // right id and is online, and approveConnection later sends its request to that device.
        for (const auto& device : viewer_->hosts()) {
          if (device.deviceId == hostDeviceId_ && device.isOnline) {
            host_ = device;
            return true;
          }
        }
        return false;
      },
      15s);
  if (!listed) return std::string("the viewer does not list the host online");
  // A listed host says nothing about the viewer's own signaling socket, so that is waited for
  // separately.
  if (!waitUntil([&] { return viewer_->signalingPinging(); }, 10s)) return std::string("the viewer's socket is down");
  return std::nullopt;
}

// The second device is no program, just another sign-in to the same account plus a freshly
// generated device registered with that token. approveConnection uses the token to confirm
// requests.
std::optional<std::string> SessionLoopback::registerApprovingDevice() {
  const auto login = jsonPost(port_, "/v1/remote/auth/reviewer-login", {{"email", kEmail}, {"password", kPassword}});
  if (login.status != 200) return "the second device's sign-in failed: " + login.body;
  approverToken_ = login.json().value("accessToken", "");
  const std::string accountId = login.json()["account"].value("accountId", "");
  const auto phone = relay::testing::TestDevice::generate("viewer");
  const auto registered = jsonPost(port_, "/v1/remote/devices/register",
                                   phone.registrationBody(accountId, unixSecondsNow(), "승인용 휴대폰"), approverToken_);
  if (registered.status != 200) return "the second device's registration failed: " + registered.body;
  return std::nullopt;
}

std::optional<viewer::SessionApproval> SessionLoopback::approveConnection(std::string* failure,
                                                                           std::chrono::milliseconds timeout) {
  auto fail = [failure](std::string reason) -> std::optional<viewer::SessionApproval> {
    if (failure) *failure = std::move(reason);
    return std::nullopt;
  };
  viewer::Desktop2faApprovalWait wait(*viewer_);
  std::optional<viewer::SessionApproval> approval;
  std::optional<QString> failed;
  QObject::connect(&wait, &viewer::Desktop2faApprovalWait::requestCreated, [&](const QString& shortCode) {
    const auto confirmed =
        jsonPost(port_, "/v1/remote/2fa/approve", {{"shortCode", shortCode.toStdString()}}, approverToken_);
    if (confirmed.status != 200) failed = QString::fromStdString("approval refused: " + confirmed.body);
  });
  QObject::connect(&wait, &viewer::Desktop2faApprovalWait::approved,
                   [&](const viewer::SessionApproval& delivered) { approval = delivered; });
  QObject::connect(&wait, &viewer::Desktop2faApprovalWait::failed, [&](const QString& message) { failed = message; });
  wait.start(host_.deviceId);
  if (!waitUntil([&] { return approval || failed; }, timeout)) return fail("no approval arrived in time");
  if (failed) return fail(failed->toStdString());
  return approval;
}

std::filesystem::path SessionLoopback::hostDownloadFolder() const { return dir_ / "host-home" / "Downloads" / "Quorvex"; }

// Each call runs the host program once. Output that is not JSON gives a discarded value instead of
// an exception, which hostIsIdleOnline filters out with is_object().
nlohmann::json SessionLoopback::hostStatus() const {
  return Json::parse(runProgram(QUORVEX_HOST_EXE, {"--status-json"}, hostEnvironment()).out, nullptr, false);
}

// The text must match in full; a missing or different one counts as not idle.
bool SessionLoopback::hostIsIdleOnline() const {
  const Json status = hostStatus();
  return status.is_object() && status.value("statusText", "") == kHostOnlineText;
}

bool SessionLoopback::paintHostScreen(std::uint32_t rgb) const {
  if (!display_) return false;
  Display* display = XOpenDisplay(display_->name().c_str());
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, rgb);
  XClearWindow(display, root);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace quorvex::testing
