/*
 * Fills in the status lines that vary: whether a PIN is set, and the provider in capitals, raised
 * byte by byte for ASCII names.
 */
#include "host_status_texts.hpp"

#include <cctype>

namespace quorvex::host {

std::string onlineStatusText(bool hasPinConfigured) {
  return std::string("🟢 온라인 · 언제든 접속 가능 (") + (hasPinConfigured ? "비밀번호 잠금 보호됨" : "⚠️ 6자리 비밀번호 설정 필요") +
         ")";
}

std::string webSignInWaitingText(std::string_view provider) {
  std::string upper(provider);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "🌐 브라우저에서 " + upper + " 로그인 완료를 대기 중...";
}

}  // namespace quorvex::host
