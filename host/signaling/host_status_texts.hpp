#pragma once

#include <string>
#include <string_view>

namespace quorvex::host {

// The status lines the host shows in the tray, the settings window and the runtime status.
inline constexpr std::string_view kStatusSetupNeeded = "⚪ 초기 설정 필요 — 계정 연결 후 6자리 비밀번호를 저장해 주세요";
inline constexpr std::string_view kStatusConnecting = "🟡 온라인 대기 준비 중...";
inline constexpr std::string_view kStatusReconnectWait = "🟠 네트워크 재연결 대기 중 (3초 후 자동 재시도)...";
inline constexpr std::string_view kStatusSignInRefused = "⚪ 재로그인 필요 — 쿼벡스 앱에서 다시 로그인해 주세요";
inline constexpr std::string_view kStatusStoppedByUser = "⏸ 원격 허용 꺼짐";
inline constexpr std::string_view kStatusAccountUnlinked = "⚪ 계정 연동이 해제되었습니다.";
inline constexpr std::string_view kStatusAwaitingSetup = "⚪ 계정 및 6자리 비밀번호 설정 대기 중";
inline constexpr std::string_view kStatusAccountNeeded = "⚪ 계정 연결 필요 — 아래 3번에서 이 컴퓨터를 내 계정에 등록해 주세요";
inline constexpr std::string_view kStatusPinNeeded = "⚪ 6자리 비밀번호 필요 — 아래 2번에서 저장하면 원격 대기를 시작합니다";

// Reasons the agent gives a session it closes.
inline constexpr std::string_view kCloseReasonStopped = "원격 대기 수동 중지";
inline constexpr std::string_view kCloseReasonHostDisconnected = "컴퓨터에서 원격 연결을 종료했습니다.";
inline constexpr std::string_view kCloseReasonViewerHangup = "뷰어에서 연결을 종료했습니다.";
inline constexpr std::string_view kCloseReasonReplaced = "새 연결로 대체됨";

// "🟢 온라인 · 언제든 접속 가능 (…)", with the PIN state in the brackets.
std::string onlineStatusText(bool hasPinConfigured);

// "🌐 브라우저에서 GOOGLE 로그인 완료를 대기 중..."
std::string webSignInWaitingText(std::string_view provider);

}  // namespace quorvex::host
