#include "mutter_screen_capture_permission.hpp"

#include "host/capture/platform/mutter_remote_desktop_session.hpp"

namespace quorvex::host {

bool MutterScreenCapturePermission::isGranted() const { return MutterRemoteDesktopSession::missingServices().empty(); }

std::string MutterScreenCapturePermission::denialText() const {
  std::string names;
  for (const auto& service : MutterRemoteDesktopSession::missingServices()) names += (names.empty() ? "" : ", ") + service;
  if (names.empty()) return {};
  return "⚠️ 화면을 전송할 수 없습니다: 이 Wayland 데스크톱에 " + names + " 서비스가 없습니다 (GNOME Wayland 또는 X11 세션 필요).";
}

}  // namespace quorvex::host
