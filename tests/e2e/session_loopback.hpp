#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/program_runner.hpp"
#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "viewer/app/screens/session/session_approval.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "viewer/app/services/remote_api_client.hpp"
#include "viewer/app/services/remote_host_device.hpp"

namespace quorvex::testing {

// The whole system on this machine, as a user runs it: a QuorvexRelay process on a loopback
// port with one account; a QuorvexHost daemon linked to it with a PIN, capturing its own
// Xvfb screen; a signed-in viewer in this process; and a second signed-in device of the same
// account (its own sign-in and registration) that confirms connection requests by REST.
// Needs a running Qt application; everything is stopped when this goes away.
class SessionLoopback {
 public:
  using Json = nlohmann::json;

  struct Options {
    int screenWidth = 1280;
    int screenHeight = 720;
    std::string pin = "482913";
    std::string hostName = "테스트 호스트";
    // Extra environment for the host daemon.
    EnvironmentChanges hostEnvironment;
    // Extra arguments for the relay's "serve" (a TURN server, for example).
    std::vector<std::string> relayArguments;
    // The host's desktop is a headless GNOME Wayland session instead of its own Xvfb.
    bool gnomeDesktop = false;
  };

  static constexpr const char* kEmail = "owner@example.com";
  static constexpr const char* kPassword = "a long test password";
  static constexpr const char* kHostOnlineText = "🟢 온라인 · 언제든 접속 가능 (비밀번호 잠금 보호됨)";

  explicit SessionLoopback(Options options);
  SessionLoopback() : SessionLoopback(Options{}) {}
  ~SessionLoopback();
  SessionLoopback(const SessionLoopback&) = delete;
  SessionLoopback& operator=(const SessionLoopback&) = delete;

  // Brings everything up; the reason when something did not come up.
  std::optional<std::string> start();

  // A connection request for the host, confirmed by the second device; the approval as the
  // viewer's services deliver it.
  std::optional<viewer::SessionApproval> approveConnection(std::string* failure = nullptr,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

  viewer::RemoteApiClient& viewer() { return *viewer_; }
  const viewer::RemoteHostDevice& host() const { return host_; }
  const Options& options() const { return options_; }
  // The second device's sign-in, for confirming requests by hand.
  const std::string& approverToken() const { return approverToken_; }
  std::uint16_t relayPort() const { return port_; }
  // The host's X display; empty on a GNOME desktop.
  const std::string& hostDisplayName() const;
  // The host's GNOME desktop, when it has one.
  HeadlessGnomeSession* gnomeDesktop() const { return gnome_.get(); }
  pid_t hostDaemonPid() const { return hostDaemon_ ? hostDaemon_->pid() : -1; }
  pid_t hostDisplayPid() const { return display_ ? display_->pid() : -1; }
  std::filesystem::path hostDownloadFolder() const;
  // The host's "--status-json" answer.
  Json hostStatus() const;
  bool hostIsIdleOnline() const;

  // The host daemon killed outright (SIGKILL), as a crash would end it.
  void killHostDaemon();
  // "QuorvexHost --stop-daemon", as its user stops it; the command's exit code.
  int stopHostDaemon() const;
  // A new host daemon after the old one ended; the reason when it did not come online.
  std::optional<std::string> restartHostDaemon();

  // Fills the host's screen (the root window) with one colour, 0xRRGGBB; X11 only.
  bool paintHostScreen(std::uint32_t rgb) const;

 private:
  std::optional<std::string> startRelay();
  std::optional<std::string> linkHost();
  std::optional<std::string> signInViewer();
  std::optional<std::string> registerApprovingDevice();
  EnvironmentChanges hostEnvironment() const;
  std::optional<std::string> startHostDaemon();

  Options options_;
  TempDir dir_;
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<HeadlessGnomeSession> gnome_;
  std::uint16_t port_ = 0;
  std::unique_ptr<BackgroundProgram> relay_;
  std::unique_ptr<BackgroundProgram> hostDaemon_;
  std::string hostDeviceId_;
  std::string approverToken_;
  std::unique_ptr<viewer::RemoteApiClient> viewer_;
  viewer::RemoteHostDevice host_;
};

}  // namespace quorvex::testing
