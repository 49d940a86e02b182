#pragma once

namespace quorvex::viewer {

// Texts the session shows or sends as its hang-up reason.
namespace session_texts {
inline constexpr const char* kBooting = "원격 컴퓨터를 깨우고 연결을 준비하고 있어요...";
inline constexpr const char* kAnswerVerified = "가장 빠른 직접 연결 통로를 찾고 있어요...";
inline constexpr const char* kIceConnected = "안전하게 연결되었습니다 · 비밀번호를 입력해 주세요";
inline constexpr const char* kAwaitingPin = "기기 전용 6자리 보안 PIN 검증 대기";
inline constexpr const char* kConnected = "연결됨";
inline constexpr const char* kNoLocalFingerprint = "보안 인증서 지문 생성에 실패했습니다.";
inline constexpr const char* kAnswerFingerprintRejected = "호스트 보안 인증서 지문 검증에 실패하여 연결을 차단했습니다.";
inline constexpr const char* kAnswerSignatureRejected = "호스트 공개키 서명 검증에 실패하여 연결을 차단했습니다.";
inline constexpr const char* kIceFailed =
    "현재 네트워크 보안 설정으로 직접 연결이 제한되었습니다. 다른 Wi-Fi나 핫스팟에서 다시 시도해 주세요.";
inline constexpr const char* kHostOffline = "대상 PC가 오프라인입니다.";
inline constexpr const char* kHostNotAnswering = "대상 PC가 응답하지 않아 연결을 종료했습니다.";
inline constexpr const char* kNetworkLost = "네트워크 연결이 끊어져 세션을 종료했습니다.";
inline constexpr const char* kHostBusy = "대상 컴퓨터가 이미 다른 기기와 원격 연결 중입니다.";
inline constexpr const char* kHostHungUp = "대상 PC에서 연결을 종료했습니다.";
inline constexpr const char* kRelayError = "시그널링 보안 검증 오류가 발생했습니다.";
inline constexpr const char* kBindingFailed = "보안 채널 바인딩 검증에 실패했습니다.";
inline constexpr const char* kPinParametersRefused = "비정상적인 PIN 검증 파라미터를 차단했습니다.";
inline constexpr const char* kPinLockedPrefix = "보안 PIN 불일치 누적으로 ";
inline constexpr const char* kPinLockedSuffix = "초 동안 잠금되었습니다.";
inline constexpr const char* kPinLockoutOver = "PIN 잠금이 풀렸습니다. 다시 접속할 수 있습니다.";
inline constexpr const char* kPinAttemptsExhausted = "보안 PIN 5회 불일치로 연결이 자동 차단되었습니다.";
inline constexpr const char* kPinNotConfigured = "대상 PC에 6자리 보안 PIN이 아직 설정되지 않았습니다.";
inline constexpr const char* kSessionExpired = "이용 시간이 만료되었습니다.";
inline constexpr const char* kTicketUsedUp = "세션 티켓 이용 시간이 종료되었습니다.";
inline constexpr const char* kAccessibilityGranted =
    "✅ 원격 Mac 손쉬운 사용 권한이 활성화되어 마우스·키보드 제어가 시작됩니다!";
inline constexpr const char* kPresetFailed = "해상도 프리셋 변경 실패";
inline constexpr const char* kNoKoreanInputSource =
    "⚠️ 원격 PC에 한국어 입력기가 없어 한/영을 전환할 수 없습니다. 원격 PC에서 한국어 입력기를 추가해 주세요.";
inline constexpr const char* kChannelNotOpen = "⚠️ 아직 연결 통로가 열리지 않았습니다. 잠시 후 다시 시도해 주세요.";
}  // namespace session_texts

}  // namespace quorvex::viewer
