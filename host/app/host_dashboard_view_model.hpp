#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "common/relay_client/relay_rest_transport.hpp"
#include "host/app/host_backend_choice.hpp"
#include "host/app/login_item.hpp"
#include "host/capture/screen_capture_permission.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/input/accessibility_permission.hpp"
#include "host/signaling/remote_signaling_agent.hpp"

namespace quorvex::host {

// The settings window's state and actions. Widgets only render it and call the actions;
// every change emits changed(). Lives on the event-loop thread.
class HostDashboardViewModel : public QObject {
  Q_OBJECT

 public:
  // Borrowed references: each object must outlive the view model, since copying this struct copies
  // only the references. Reference members also mean that services_ cannot be pointed at other
  // objects after construction.
  struct Services {
    HostIdentityStore& store;
    RemoteSignalingAgent& agent;
    ScreenCapturePermission& screenCapture;
    AccessibilityPermission& accessibility;
    LoginItem& loginItem;
  };

  // The default interval of two seconds converts to 2000 ms without loss.
  explicit HostDashboardViewModel(Services services,
                                  std::chrono::milliseconds permissionRefresh = std::chrono::seconds(2),
                                  QObject* parent = nullptr);

  // --- observable state ---
  const std::string& statusText() const { return statusText_; }
  bool isRemoteActive() const { return isRemoteActive_; }
  bool screenCaptureGranted() const { return screenCaptureGranted_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  const std::string& deviceName() const { return deviceName_; }
  bool hasPin() const { return hasPin_; }
  const std::optional<std::string>& linkedAccountName() const { return linkedAccountName_; }
  int authTab() const { return authTab_; }
  bool isBusy() const { return isBusy_; }
  const std::optional<std::string>& bannerMessage() const { return bannerMessage_; }
  bool bannerIsError() const { return bannerIsError_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  // Which desktop backends the sessions use ("x11", "gnome-wayland", ...) and why; empty until set.
  const HostBackendChoice& backend() const { return backend_; }

  void setStatusText(const std::string& text);
  void setRemoteActive(bool active);
  void setDeviceName(const std::string& name);
  void setAuthTab(int tab);
  void setBackend(const HostBackendChoice& backend);
  void dismissBanner();

  // --- actions ---
  void syncFromStore();
  void savePin(const std::string& pin);
  void claimCode(const std::string& code);
  void startWebOAuth(const std::string& provider);
  void unlinkAccount();
  void toggleLaunchAtLogin(bool enabled);
  // The relay this host uses (environment overrides included), and the choice of another:
  // kept only after its health answer; a different relay drops the account link.
  std::string relayAddress() const;
  // Kept apart from isBusy(), so a relay check can be shown independently of other work.
  bool relayCheckBusy() const { return relayCheckBusy_; }
  void chooseRelay(const std::string& typed);
  void requestScreenCapture();
  void requestAccessibility();
  void cutActiveRemote();

 signals:
  void changed();

 private:
  void refreshPermissions();
  void connectAfterSetup();
  void showBanner(const std::string& message, bool isError);
  void adoptLinkState(const HostPersistedState& state);
  std::string deviceNameForLinking() const;
  void finishLinking(const std::optional<Error>& error, const std::string& successMessage);

  // Declared ahead of the timer and the relay transport, so it is constructed before them and
  // still exists while they are destroyed.
  Services services_;
  QTimer permTimer_;

  std::string statusText_ = "초기화 중...";
  bool isRemoteActive_ = false;
  bool screenCaptureGranted_ = false;
  bool accessibilityGranted_ = false;
  std::string deviceName_;
  bool hasPin_ = false;
  std::optional<std::string> linkedAccountName_;
  int authTab_ = 0;
  bool isBusy_ = false;
  bool relayCheckBusy_ = false;
  relay_client::RelayRestTransport relayCheck_;
  std::optional<std::string> bannerMessage_;
  bool bannerIsError_ = false;
  bool launchAtLogin_ = false;
  HostBackendChoice backend_;
};

}  // namespace quorvex::host
