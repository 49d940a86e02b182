#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvex::host {

enum class HostBackendKind {
  x11,                   // XShm capture, XTest input
  gnomeWayland,          // Mutter's remote-desktop and screen-cast services
  waylandWithoutMutter,  // a Wayland desktop that offers neither: nothing can be captured
};

// Which desktop backends this host uses, and why, in the words the status shows.
struct HostBackendChoice {
  HostBackendKind kind = HostBackendKind::x11;
  std::string name;    // "x11", "gnome-wayland", "wayland-unsupported"
  std::string reason;  // Korean
  std::vector<std::string> missingServices;  // on a Wayland desktop without Mutter's
};

// A Wayland session (XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set) uses the GNOME backends
// when Mutter's services are on the session bus; `missingServices` is asked only then.
HostBackendChoice chooseHostBackend(const std::string& sessionType, const std::string& waylandDisplay,
                                    const std::function<std::vector<std::string>()>& missingServices);

// The same for this process's environment and session bus.
HostBackendChoice chooseHostBackendForThisSession();

}  // namespace quorvex::host
