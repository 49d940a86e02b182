#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "host/app/agent_activation_channel.hpp"
#include "host/app/host_backend_choice.hpp"
#include "host/app/host_dashboard_view_model.hpp"
#include "host/app/login_item.hpp"
#include "host/signaling/remote_signaling_agent.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;


namespace quorvex::host {

// The desktop services the agent and its window use.
struct HostPlatformServices {
  ScreenCapturePermission& screenCapture;
  AccessibilityPermission& accessibility;
  LoginItem& loginItem;
};

struct HostAgentOptions {
  bool isHeadlessDaemon = false;     // "--daemon"
  bool noPermissionPrompt = false;   // "--no-permission-prompt"
  SignalingTimings timings;
  // Which desktop backends the sessions use, shown in the settings window.
  HostBackendChoice backend;
  // Makes the session a verified offer asks for; without one, offers are ignored.
  PeerSessionFactory peerSessionFactory;
};

// The long-running agent: keeps the host online when it is set up, mirrors every status
// change into the runtime status file, shows the tray item and the settings window.
class HostAppDelegate : public QObject {
  Q_OBJECT

 public:
  HostAppDelegate(HostIdentityStore& store, HostPlatformServices platform, HostAgentOptions options,
                  QObject* parent = nullptr);
  ~HostAppDelegate() override;

  void start();
  void applicationWillTerminate();

  void setupTray();
  void updateTrayIcon(bool active);
  void openSettingsWindow();
  void cutActiveRemote();
  void quit();

  RemoteSignalingAgent& agent() { return agent_; }
  HostDashboardViewModel& viewModel() { return *viewModel_; }

 private:
  void createSettingsWindow();
  void writeRuntimeStatus(const std::string& statusText, bool remoteActive);

  HostIdentityStore& store_;
  HostAgentOptions options_;
  RemoteSignalingAgent agent_;
  HostDashboardViewModel::Services services_;
  std::unique_ptr<HostDashboardViewModel> viewModel_;
  AgentActivationChannel activation_;
  QSystemTrayIcon* statusItem_ = nullptr;
  std::unique_ptr<QMenu> menu_;
  QPointer<QWidget> settingsWindow_;
  bool quitting_ = false;
};

}  // namespace quorvex::host
