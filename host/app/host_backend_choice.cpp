/*
 * Sorts the desktop into one of three backends from two environment strings and a service query,
 * and pairs the result with the text shown to the user. The decision takes its inputs as
 * arguments, so it runs without a real session; the second function feeds it this process's
 * values.
 */
#include "host_backend_choice.hpp"

#include <cstdlib>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"

namespace quorvex::host {

HostBackendChoice chooseHostBackend(const std::string& sessionType, const std::string& waylandDisplay,
                                    const std::function<std::vector<std::string>()>& missingServices) {
  // Either sign is enough: type "tty" with display "wayland-0" still counts as Wayland.
  const bool wayland = sessionType == "wayland" || !waylandDisplay.empty();
  if (!wayland) {
    const std::string why = sessionType.empty() ? std::string("Wayland 세션이 아님") : "XDG_SESSION_TYPE=" + sessionType;
    return {HostBackendKind::x11, "x11", "X11 화면 전송과 XTest 입력 사용 (" + why + ")", {}};
  }
  // An empty function counts as nothing missing and so selects GNOME.
  const std::vector<std::string> missing = missingServices ? missingServices() : std::vector<std::string>{};
  if (missing.empty()) {
    return {HostBackendKind::gnomeWayland, "gnome-wayland",
            "GNOME Wayland 세션: Mutter 원격 데스크톱·화면 전송 서비스 사용", {}};
  }
  std::string names;
  for (const auto& service : missing) names += (names.empty() ? "" : ", ") + service;
  return {HostBackendKind::waylandWithoutMutter, "wayland-unsupported",
          "⚠️ 이 Wayland 데스크톱에는 " + names +
              " 서비스가 없어 화면 전송과 원격 조작을 할 수 없습니다. GNOME(Wayland) 또는 X11 세션으로 로그인하세요.",
          missing};
}

HostBackendChoice chooseHostBackendForThisSession() {
  const char* sessionType = std::getenv("XDG_SESSION_TYPE");
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return chooseHostBackend(sessionType != nullptr ? sessionType : "", waylandDisplay != nullptr ? waylandDisplay : "",
                           [] { return MutterRemoteDesktopSession::missingServices(); });
}

}  // namespace quorvex::host
