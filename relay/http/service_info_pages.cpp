/*
 * Holds the fixed Korean texts of the landing, privacy and support pages and picks one by path.
 * Each page is a plain-text title and a body of ready HTML. WebPages escapes the title but inserts
 * the body as it stands, so nothing taken from a request may be put into it.
 */
#include "relay/http/service_info_pages.hpp"

namespace quorvex::relay {
namespace {

// The landing page's links repeat the privacy and support paths as literals, and its "/approve"
// link must match the path in web_pages.cpp. Change them together.
constexpr std::string_view kPrivacyPath = "/Quorvex/privacy";
constexpr std::string_view kSupportPath = "/Quorvex/support";
constexpr std::string_view kLandingPath = "/";

// What someone who opens the relay's address in a browser finds.
ServiceInfoPage landingPage() {
  return {"Quorvex 릴레이",
          "<p>이 서버는 Quorvex 릴레이입니다. 같은 계정으로 로그인한 내 기기끼리 서로를 찾고 원격 접속을 "
          "승인받도록 중개합니다. 원격 화면과 조작은 기기끼리 직접 오가며 이 서버를 거쳐 저장되지 않습니다.</p>"
          "<h2>이 서버로 할 수 있는 일</h2><ul>"
          "<li><a href=\"/approve\">컴퓨터 접속 승인</a>: 접속을 요청한 화면에 표시된 6자리 코드를 계정으로 "
          "확인합니다.</li>"
          "<li>Quorvex 앱과 QuorvexHost에서 이 서버 주소를 릴레이로 지정해 로그인하고 컴퓨터를 등록합니다.</li>"
          "</ul>"
          "<p><a href=\"/Quorvex/privacy\">개인정보처리방침</a> · <a href=\"/Quorvex/support\">고객지원</a></p>"};
}

// These are statements to users about what is stored, hashed and deleted, so a change to the data
// the relay keeps needs a matching change here.
ServiceInfoPage privacyPage() {
  return {"Quorvex 개인정보처리방침",
          "<p>이 서버는 Quorvex 계정과 기기 연결을 중개하는 릴레이입니다. 원격 화면, 마우스·키보드 조작, "
          "파일과 클립보드 내용은 기기끼리 암호화된 연결(WebRTC, DTLS)로 직접 오가며 이 서버에 저장되지 "
          "않습니다. 직접 연결이 막힌 네트워크에서 TURN 서버를 거칠 때도 내용은 암호화된 채로 전달만 됩니다.</p>"
          "<h2>보관하는 정보</h2><ul>"
          "<li>계정: 이메일 주소, 표시 이름, 비밀번호의 단방향 해시(scrypt). 비밀번호 자체는 보관하지 않습니다.</li>"
          "<li>등록된 기기: 기기 이름, 운영체제와 버전, 앱 버전, 기기 공개 키, 마지막 접속 시각.</li>"
          "<li>로그인 토큰, 기기 등록 코드, 접속 승인 코드: 해시로만 보관하며 유효 기간이 지나면 쓸 수 없습니다.</li>"
          "<li>접속 요청과 승인 기록: 요청한 기기, 대상 컴퓨터, 시각, 만료 시각.</li>"
          "<li>로그인 시도 제한을 위한 접속 주소: 메모리에만 잠시 둡니다.</li></ul>"
          "<h2>보관하지 않는 정보</h2><ul>"
          "<li>컴퓨터의 6자리 보안 PIN: 접속할 컴퓨터 안에서만 확인되며 이 서버로 전송되지 않습니다.</li>"
          "<li>원격 화면, 입력, 파일, 클립보드 내용.</li></ul>"
          "<h2>삭제</h2><p>앱의 [계정 및 설정 → 계정 영구 삭제]로 계정과 등록된 모든 기기 정보가 즉시 삭제되고, "
          "연결된 모든 기기의 로그인이 끊깁니다. 기기 하나는 기기 목록의 [기기 등록 해제]로 삭제됩니다.</p>"
          "<p>이 서버를 운영하는 관리자가 위 정보의 관리 책임을 집니다.</p>"};
}

// The button and menu names in brackets are quoted from the apps; they have to follow the apps'
// wording to be of use.
ServiceInfoPage supportPage() {
  return {"Quorvex 고객지원",
          "<h2>자주 묻는 질문</h2>"
          "<p><strong>컴퓨터가 오프라인으로 보입니다.</strong> 접속할 컴퓨터에서 QuorvexHost를 켜고 같은 계정에 "
          "연결한 뒤 6자리 보안 PIN을 설정해 주세요. Quorvex 앱의 [이 컴퓨터 원격 허용하기]로도 켤 수 있습니다.</p>"
          "<p><strong>접속 승인 코드는 어디에 입력하나요?</strong> 같은 계정으로 로그인한 다른 Quorvex 앱에 뜨는 "
          "[컴퓨터 접속 승인] 창에 입력하거나, 접속을 요청한 화면의 QR 코드나 주소로 이 서버의 승인 페이지를 열어 "
          "계정으로 확인해 주세요.</p>"
          "<p><strong>PIN을 여러 번 틀려 잠겼습니다.</strong> 잠금 시간이 지나면 다시 입력할 수 있습니다. PIN이 "
          "기억나지 않으면 접속할 컴퓨터의 Quorvex 설정에서 새 PIN을 정해 주세요.</p>"
          "<p><strong>컴퓨터를 목록에서 빼고 싶습니다.</strong> 기기 목록의 ⋮ 메뉴에서 [기기 등록 해제]를 누르면 "
          "그 컴퓨터로의 원격 연결이 즉시 차단됩니다.</p>"
          "<h2>문의</h2><p>이 Quorvex 서버를 운영하는 관리자에게 문의해 주세요. 문의할 때 비밀번호, PIN, 승인 "
          "코드는 알려 주지 마세요.</p>"};
}

}  // namespace

// Matches the whole path, case included, so "/Quorvex/privacy/" gives nullopt. WebPages::handles()
// relies on that to decide whether a path is an information page, and it builds the page just to
// find out.
std::optional<ServiceInfoPage> serviceInfoPage(std::string_view path) {
  if (path == kPrivacyPath) return privacyPage();
  if (path == kSupportPath) return supportPage();
  if (path == kLandingPath) return landingPage();
  return std::nullopt;
}

}  // namespace quorvex::relay
