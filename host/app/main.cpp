#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "host/app/agent_activation_channel.hpp"
#include "host/app/host_app_delegate.hpp"
#include "host/app/host_command_line.hpp"
#include "host/app/host_relay_setting.hpp"
#include "host/app/one_shot_commands.hpp"
#include "host/app/platform/xdg_autostart_login_item.hpp"
#include "host/app/sync_auth_command.hpp"
#include "host/app/host_backend_choice.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/services/host_file_receiver.hpp"
#include "host/services/platform/xdg_download_folder.hpp"
#include "host/session/host_self_test.hpp"
#include "host/session/webrtc_peer_session.hpp"
#include "host/session/platform/gnome_session_engine_factory.hpp"
#include "host/session/platform/x11_session_engine_factory.hpp"

using namespace quorvex::host;

namespace {

// How long a stopping agent waits for its sessions to hang up.
constexpr auto kHangUpOnExitBound = std::chrono::milliseconds(3'000);

int quitSignalPipe[2] = {-1, -1};

void writeQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(quitSignalPipe[1], &byte, 1);
}

// SIGTERM (--stop-daemon, logout), SIGINT and SIGHUP stop the agent as its menu's quit does,
// on the event loop: sessions hang up before the process goes.
void quitOnSignals(HostAppDelegate& delegate) {
  if (::pipe2(quitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, &delegate);
  QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] { delegate.quit(); });
  struct sigaction action {};
  action.sa_handler = writeQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// A Wayland desktop without Mutter's services gets the GNOME components too: they report
// capture and input as unavailable instead of streaming XWayland's black screen.
std::unique_ptr<SessionEngineFactory> makeSessionEngineFactory(const HostBackendChoice& backend, bool revealsSavedFiles) {
  if (backend.kind == HostBackendKind::x11) return std::make_unique<X11SessionEngineFactory>(revealsSavedFiles);
  return std::make_unique<GnomeSessionEngineFactory>(revealsSavedFiles);
}

// Without any display the agent still runs (headless daemon); Qt then draws nowhere.
void useOffscreenWithoutDisplay() {
  const bool hasDisplay = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (!hasDisplay && std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

int runAgent(int argc, char** argv, const std::vector<std::string>& arguments, HostIdentityStore& store) {
  const bool daemon = hasOption(arguments, "--daemon");
  if (!store.acquireSingleDaemonLock()) {
    // Another agent of this user runs: never a second one. A plain start brings it forward.
    if (!daemon) {
      QCoreApplication application(argc, argv);
      AgentActivationChannel::requestActivation(store.configDir());
    }
    return 0;
  }

  useOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Partial files of a host that died mid-transfer; no session of this agent has one yet.
  HostFileReceiver::removeStalePartialFiles(quorvexDownloadFolder());
  QApplication::setApplicationName("Quorvex Host");

  const HostBackendChoice backend = chooseHostBackendForThisSession();
  XdgAutostartLoginItem loginItem = XdgAutostartLoginItem::forCurrentUser();
  HostAgentOptions options;
  options.isHeadlessDaemon = daemon;
  options.noPermissionPrompt = hasOption(arguments, "--no-permission-prompt");
  options.backend = backend;
  const std::unique_ptr<SessionEngineFactory> sessionEngines = makeSessionEngineFactory(backend, /*revealsSavedFiles=*/!daemon);
  options.peerSessionFactory = [&store, &sessionEngines](const PeerSessionRequest& request) {
    return std::static_pointer_cast<RemotePeerSession>(
        WebRTCPeerSession::create(request, {store, *sessionEngines, SessionTimings{}}));
  };
  HostAppDelegate delegate(
      store, HostPlatformServices{sessionEngines->screenCapture(), sessionEngines->accessibility(), loginItem}, options);
  quitOnSignals(delegate);
  delegate.start();
  application.exec();
  finishClosingSessions(kHangUpOnExitBound);
  return 0;
}

int runSelfTest(int argc, char** argv, HostIdentityStore& store) {
  useOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  const std::unique_ptr<SessionEngineFactory> engines = makeSessionEngineFactory(chooseHostBackendForThisSession(), true);
  const auto result = runHeadlessSelfTest(store, *engines);
  if (!result) {
    std::cerr << "❌ Self-test failed: " << result.error().description << '\n';
    return 1;
  }
  std::cout << result.value() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Usage and refusals come before anything touches the state folder.
  const HostCommandLineCheck check = checkHostCommandLine(arguments);
  if (check.help) {
    std::cout << hostUsageText();
    return 0;
  }
  if (check.error) {
    std::cerr << "QuorvexHost: " << *check.error << " (see QuorvexHost --help)\n";
    return 2;
  }
  const HostCommand command = chooseHostCommand(arguments);
  StoreMode mode = storeModeFor(arguments);
  if (check.relayUrl && mode == StoreMode::readOnly) mode = StoreMode::normal;  // asked to keep the address
  // The one store of this process, handed to whatever runs.
  HostIdentityStore store(HostIdentityStore::systemOptions(mode));
  if (check.relayUrl && mode == StoreMode::normal && keepHostRelayUrl(store, *check.relayUrl) &&
      store.readLiveRuntimeStatus().running) {
    std::cerr << "QuorvexHost: the running agent keeps its old relay until it restarts (QuorvexHost --stop-daemon)\n";
  }

  switch (command) {
    case HostCommand::selfTest:
      return runSelfTest(argc, argv, store);
    case HostCommand::agent:
      return runAgent(argc, argv, arguments, store);
    default:
      break;
  }

  QCoreApplication application(argc, argv);
  // The permissions of the backend this session would use.
  const std::unique_ptr<SessionEngineFactory> engines = makeSessionEngineFactory(chooseHostBackendForThisSession(), false);
  const HostPermissions permissions{engines->screenCapture(), engines->accessibility()};
  if (command == HostCommand::syncAuthStdin) {
    return runSyncAuthCommand(readSyncAuthInput(std::cin), store, permissions, std::cout);
  }
  return runStatusCommand(command, store, permissions, std::cout);
}
