/*
 * Answers the browser paths for sign-in, approval, the approval QR code and the information pages.
 * handle() picks the page, and page() wraps the HTML and sets its headers. No form state is kept
 * here between requests: a form carries a token tied to the browser's cookie, and a post is
 * checked against that pair before a password or an approval reaches the services. Approval takes
 * two posts to one path, told apart by whether confirmToken is filled.
 */
#include "relay/http/web_pages.hpp"

#include <algorithm>

#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/secure_random.hpp"
#include "relay/http/approval_qr.hpp"
#include "relay/http/service_info_pages.hpp"
#include "relay/http/url_codec.hpp"
#include "relay/request_fields.hpp"
#include "relay/security/secret_tokens.hpp"

namespace quorvex::relay {
namespace {

namespace http = boost::beast::http;

constexpr const char* kSignInPath = "/auth/signin";
constexpr const char* kApprovePath = "/approve";
// The QR code of the approval page with a code filled in, for a phone's camera.
constexpr const char* kApproveQrPath = "/approve/qr.svg";
constexpr const char* kCsrfCookie = "qx_csrf";
constexpr const char* kExpiredForm = "페이지가 만료되었습니다. 다시 시도해 주세요.";
constexpr const char* kConfirmMissing = "이 로그인을 직접 요청했는지 확인란에 표시해 주세요.";
constexpr const char* kApprovalConfirmMissing = "이 접속을 직접 요청했는지 확인란에 표시해 주세요.";
// How long the named request may wait for the user's yes.
constexpr std::int64_t kApprovalConfirmLifetimeSec = 5 * 60;

// Walks a Cookie header such as "a=1; qx_csrf=abc" pair by pair and returns "abc" for qx_csrf, as
// sent and without decoding. The first match wins, a pair without "=" is skipped, and a missing
// cookie gives an empty string, which csrfValid refuses.
std::string cookieValue(const HttpRequest& request, std::string_view name) {
  std::string_view header = request[http::field::cookie];
  while (!header.empty()) {
    const auto semicolon = header.find(';');
    std::string_view pair = header.substr(0, semicolon);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return {};
}

// The title is escaped here but content goes in as it is, so callers must escape the outside
// values they put into it.
std::string pageHtml(const std::string& title, const std::string& content) {
  return "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" + htmlEscape(title) + "</title><style>"
         "body{font-family:sans-serif;background:#f4f5f8;margin:0;padding:2rem}"
         "main{max-width:24rem;margin:auto;background:#fff;border-radius:12px;padding:1.5rem;"
         "box-shadow:0 2px 12px rgba(0,0,0,.08)}label{display:block;margin-top:.8rem}"
         "input{width:100%;box-sizing:border-box;padding:.5rem;margin-top:.3rem}"
         "label.confirm{display:flex;gap:.5rem;align-items:flex-start}label.confirm input{width:auto;margin-top:.2rem}"
         ".request{background:#f4f5f8;border-radius:8px;padding:.6rem .8rem}.request p{margin:.2rem 0}"
         "button{margin-top:1.2rem;width:100%;padding:.6rem;background:#3257e8;color:#fff;border:0;"
         "border-radius:8px}.notice{color:#b3261e}</style></head><body><main><h1>" +
         htmlEscape(title) + "</h1>" + content + "</main></body></html>";
}

std::string notice(const std::string& text) {
  return text.empty() ? std::string() : "<p class=\"notice\">" + htmlEscape(text) + "</p>";
}

std::string hidden(const char* name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

// Who asked, and what signing in hands over, before any password is typed: a sign-in link
// sent by someone else must not pass for the user's own.
std::string signInForm(const WebSessionRecord& session, const std::string& csrfToken, const std::string& message) {
  const std::string provider = session.provider.empty() ? "Quorvex" : session.provider;
  // The challenge travels in a hidden field because signInPage reads it from the posted body to
  // open the same session again. The required attributes act only in the browser, so signInPage
  // tests the checkbox itself.
  return notice(message) +
         "<div class=\"request\"><p><strong>" + htmlEscape(provider) + "</strong> 계정으로 앱 로그인을 요청했습니다.</p>"
         "<p>요청한 곳: " + htmlEscape(session.requesterAddress) + "</p>"
         "<p>요청 시각: " + htmlEscape(isoTime(session.createdAt)) + " (UTC)</p></div>"
         "<p>로그인하면 요청한 기기가 이 계정으로 로그인되어 계정의 컴퓨터 목록을 보고 접속을 요청할 수 있습니다. "
         "직접 시작한 로그인이 아니면 로그인하지 말고 이 창을 닫아 주세요.</p>"
         "<form method=\"post\" action=\"" + std::string(kSignInPath) + "\">" +
         hidden("challenge", session.pollChallenge) + hidden("provider", session.provider) + hidden("csrf", csrfToken) +
         "<label>이메일<input type=\"email\" name=\"email\" autocomplete=\"username\" required></label>"
         "<label>비밀번호<input type=\"password\" name=\"password\" autocomplete=\"current-password\" required>"
         "</label><label class=\"confirm\"><input type=\"checkbox\" name=\"confirm\" value=\"yes\" required>"
         "<span>이 로그인은 내가 직접 요청했으며, 요청한 기기에 내 계정 사용을 허락합니다.</span></label>"
         "<button type=\"submit\">로그인 허락</button></form>";
}

// "012345" passes; "12345", "12a456" and an empty string fail. approvalForm and approvalQr put a
// passing code into HTML and a URL without escaping, so this must stay limited to ASCII digits.
bool isSixDigits(const std::string& code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first step: code and account. `code` fills the code field when the address carried
// one (the viewer's QR code does); only six digits ever reach the page. Nothing is approved
// yet: the next page names the request first.
std::string approvalForm(const std::string& csrfToken, const std::string& message, const std::string& code = {}) {
  // This form has no confirmToken field, which is how approvalPage knows its post as the first
  // step.
  return notice(message) +
         "<p>접속을 요청한 화면에 표시된 6자리 코드를 입력하고, 계정으로 확인해 주세요.</p>"
         "<form method=\"post\" action=\"" + std::string(kApprovePath) + "\">" + hidden("csrf", csrfToken) +
         "<label>승인 코드<input name=\"shortCode\" inputmode=\"numeric\" pattern=\"[0-9]{6}\" maxlength=\"6\" " +
         (isSixDigits(code) ? "value=\"" + code + "\" " : std::string()) + "required></label>"
         "<label>이메일<input type=\"email\" name=\"email\" autocomplete=\"username\" required></label>"
         "<label>비밀번호<input type=\"password\" name=\"password\" autocomplete=\"current-password\" required>"
         "</label><button type=\"submit\">요청 확인</button></form>";
}

// The second step: which device asks for which computer, and an explicit yes. A link with
// a code filled in, sent by someone else, must not pass for the user's own request.
std::string approvalConfirmForm(const ApprovalService::PendingRequest& pending, const std::string& shortCode,
                                const std::string& csrfToken, const std::string& confirmToken,
                                const std::string& message) {
  // The form asks for no password, as confirmToken stands in for it; shortCode is carried along
  // because approve() needs it again.
  return notice(message) +
         "<div class=\"request\"><p>요청한 기기: <strong>" + htmlEscape(pending.viewerName) + "</strong> (" +
         htmlEscape(pending.viewerPlatform) + ")</p>"
         "<p>접속할 컴퓨터: <strong>" + htmlEscape(pending.hostName) + "</strong></p>"
         "<p>요청 만료: " + htmlEscape(isoTime(pending.request.expiresAt)) + " (UTC)</p></div>"
         "<p>승인하면 이 기기가 이 컴퓨터에 접속할 수 있습니다(컴퓨터의 PIN은 따로 확인합니다). "
         "직접 요청한 접속이 아니면 승인하지 말고 이 창을 닫아 주세요.</p>"
         "<form method=\"post\" action=\"" + std::string(kApprovePath) + "\">" + hidden("csrf", csrfToken) +
         hidden("shortCode", shortCode) + hidden("confirmToken", confirmToken) +
         "<label class=\"confirm\"><input type=\"checkbox\" name=\"confirm\" value=\"yes\" required>"
         "<span>이 접속은 내가 직접 요청했습니다.</span></label>"
         "<button type=\"submit\">접속 승인</button></form>";
}

}  // namespace

// publicUrlIsHttps_ reads the member, since the parameter has been moved from by then, so
// publicUrl_ must stay declared before it.
WebPages::WebPages(std::shared_ptr<AccountService> accounts, std::shared_ptr<ApprovalService> approvals,
                   std::shared_ptr<const RelaySecret> secret, std::string publicUrl)
    : accounts_(std::move(accounts)),
      approvals_(std::move(approvals)),
      secret_(std::move(secret)),
      publicUrl_(std::move(publicUrl)),
      publicUrlIsHttps_(publicUrl_.starts_with("https://")) {}

bool WebPages::handles(const HttpRequest& request) {
  const std::string_view path = pathOf(request.target());
  return path == kSignInPath || path == kApprovePath || path == kApproveQrPath || serviceInfoPage(path).has_value();
}

bool WebPages::hashesPassword(const HttpRequest& request) {
  return handles(request) && request.method() == http::verb::post;
}

// The form token is the HMAC of the cookie's text, so a post can be checked without storing
// anything. Both halves must go out in the same response. The new cookie replaces the old one, so
// a form left open in another tab fails its check and is shown again with a fresh pair.
std::pair<std::string, std::string> WebPages::newCsrfPair() const {
  const std::string cookie = encodeBase64Url(secureRandomBytes(32));
  return {cookie, encodeBase64Url(hmacSha256(secret_->csrfKey(), bytesOf(cookie)))};
}

bool WebPages::csrfValid(const HttpRequest& request, const std::string& formToken) const {
  const std::string cookie = cookieValue(request, kCsrfCookie);
  if (cookie.empty() || formToken.empty()) return false;
  // A 32-byte MAC is 43 base64url characters without padding (256 bits at 6 a character, rounded
  // up). A token of another length, or one that does not decode, is compared as empty bytes and so
  // cannot match.
  return constantTimeEquals(hmacSha256(secret_->csrfKey(), bytesOf(cookie)),
                            formToken.size() == 43 ? decodeBase64Url(formToken).value_or(Bytes{}) : Bytes{});
}

// The HTML answers of this class are all built here, so a header set here reaches each of them;
// approvalQr sets its own. An empty csrfCookie sends no Set-Cookie and leaves the browser's cookie
// as it was.
HttpResponse WebPages::page(const HttpRequest& request, const ClientInfo& client, unsigned status,
                            const std::string& title, const std::string& content, const std::string& csrfCookie) const {
  HttpResponse response{static_cast<http::status>(status), request.version()};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  // Forms post only to this origin; nothing else loads, nothing frames the page, and the
  // sign-in challenge in the address never leaks through a referrer.
  response.set("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  if (!csrfCookie.empty()) {
    // Browsers that reached us over HTTPS never send the cookie over plain HTTP.
    const bool secure = client.secure || publicUrlIsHttps_;
    // SameSite=Strict withholds the cookie when a link on another site leads here, but the page
    // then sets a new one, and the form's own post is same-site and carries it.
    response.set(http::field::set_cookie, std::string(kCsrfCookie) + "=" + csrfCookie +
                                              "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : ""));
  }
  response.keep_alive(request.keep_alive());
  response.body() = pageHtml(title, content);
  response.prepare_payload();
  return response;
}

// Expects a request that handles() accepted: whatever matches no earlier test ends up at the
// approval page.
HttpResponse WebPages::handle(const HttpRequest& request, const ClientInfo& client) {
  if (request.method() != http::verb::get && request.method() != http::verb::post) {
    return page(request, client, 405, "Quorvex", notice(texts::kBadRequest));
  }
  const std::string_view path = pathOf(request.target());
  if (path == kApproveQrPath) return approvalQr(request);
  if (auto info = serviceInfoPage(path)) {
    if (request.method() != http::verb::get) return page(request, client, 405, info->title, notice(texts::kBadRequest));
    return page(request, client, 200, info->title, info->content);
  }
  return path == kSignInPath ? signInPage(request, client) : approvalPage(request, client);
}

HttpResponse WebPages::approvalQr(const HttpRequest& request) const {
  // Only six digits ever go into the picture: the relay draws no text of a stranger's.
  const std::string code = queryValue(std::string(request.target()), "code");
  // Code 123456 encodes the public URL followed by "/approve?code=123456", which opens the first
  // form with its code filled in. The parts are joined as they are, so publicUrl_ must not end in
  // a slash. A bad code and a text too long for a QR code both leave svg empty and give 404.
  const auto svg = isSixDigits(code) ? qrCodeSvg(publicUrl_ + kApprovePath + "?code=" + code) : std::nullopt;
  HttpResponse response{svg ? http::status::ok : http::status::not_found, request.version()};
  response.set(http::field::content_type, svg ? "image/svg+xml" : "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  response.set("X-Content-Type-Options", "nosniff");
  response.keep_alive(request.keep_alive());
  response.body() = svg.value_or(texts::kNotFound);
  response.prepare_payload();
  return response;
}

HttpResponse WebPages::signInPage(const HttpRequest& request, const ClientInfo& client) {
  const bool post = request.method() == http::verb::post;
  const std::string& source = post ? request.body() : std::string(request.target());
  const std::string challenge = post ? formValue(source, "challenge") : queryValue(source, "challenge");
  const std::string title = "Quorvex 로그인";

  // The session is looked up before the token check because a redrawn form needs its requester and
  // challenge. A failed lookup gives 500; one that finds nothing gives 410.
  auto open = accounts_->openWebSession(challenge);
  if (!open) return page(request, client, 500, title, notice(texts::kServerFault));
  if (!open.value()) return page(request, client, 410, title, notice(texts::kWebSessionExpired));
  const WebSessionRecord& session = *open.value();

  auto [cookie, token] = newCsrfPair();
  if (!post) return page(request, client, 200, title, signInForm(session, token, ""), cookie);

  // Checked before the password, so a post from another site never reaches completeWebSignIn. The
  // cookie it is checked against is the one it came with, not the new pair above.
  if (!csrfValid(request, formValue(source, "csrf"))) {
    return page(request, client, 403, title, signInForm(session, token, kExpiredForm), cookie);
  }
  if (formValue(source, "confirm") != "yes") {
    return page(request, client, 400, title, signInForm(session, token, kConfirmMissing), cookie);
  }
  auto completed =
      accounts_->completeWebSignIn(challenge, formValue(source, "email"), formValue(source, "password"), client.address);
  if (!completed) {
    const Error& error = completed.error();
    // The service's error codes are used directly as HTTP statuses, so they must be valid ones.
    return page(request, client, static_cast<unsigned>(error.code), title,
                signInForm(session, token, error.description), cookie);
  }
  return page(request, client, 200, title, "<p>로그인되었습니다. 이 창을 닫고 Quorvex 앱으로 돌아가 주세요.</p>");
}

// For account "a1", request "r7" and expiry 1700000000 the token is "a1.r7.1700000000." followed
// by the MAC. The "approve" prefix sets these MACs apart from those of newCsrfPair, which use the
// same key.
std::string WebPages::approvalConfirmToken(const std::string& csrfCookie, const std::string& accountId,
                                          const std::string& requestId, std::int64_t expiresAt) const {
  const std::string claim = accountId + "." + requestId + "." + std::to_string(expiresAt);
  // Bound to the browser (its cookie), the account, the request and a deadline.
  const Bytes mac = hmacSha256(secret_->csrfKey(), bytesOf("approve\n" + csrfCookie + "\n" + claim));
  return claim + "." + encodeBase64Url(mac);
}

// Takes the token apart, builds it again from the parts and this browser's cookie, and compares
// the two. Nothing read from it counts until that comparison holds.
std::optional<std::pair<std::string, std::string>> WebPages::confirmedApproval(const HttpRequest& request,
                                                                               const std::string& token) const {
  const auto lastDot = token.rfind('.');
  if (lastDot == std::string::npos) return std::nullopt;
  // From "a1.r7.1700000000.MAC" this keeps "a1.r7.1700000000", with dots at 2 and 5. The first and
  // last dots bound the request id, which may hold dots itself; an account id may not, as it would
  // be cut short.
  const std::string claim = token.substr(0, lastDot);
  const auto firstDot = claim.find('.');
  const auto expiryDot = claim.rfind('.');
  if (firstDot == std::string::npos || expiryDot == firstDot) return std::nullopt;
  const std::string accountId = claim.substr(0, firstDot);
  const std::string requestId = claim.substr(firstDot + 1, expiryDot - firstDot - 1);
  const std::string expiry = claim.substr(expiryDot + 1);
  const bool digits = std::all_of(expiry.begin(), expiry.end(), [](char c) { return c >= '0' && c <= '9'; });
  // stoll throws on text without digits and on overflow; one to twelve digits rule out both.
  if (expiry.empty() || expiry.size() > 12 || !digits) return std::nullopt;
  const std::int64_t expiresAt = std::stoll(expiry);
  if (expiresAt < unixSecondsNow()) return std::nullopt;
  const std::string expected = approvalConfirmToken(cookieValue(request, kCsrfCookie), accountId, requestId, expiresAt);
  if (!constantTimeEquals(bytesOf(expected), bytesOf(token))) return std::nullopt;
  return std::make_pair(accountId, requestId);
}

// A GET shows the first form. A post without confirmToken has its password checked and its request
// named; a post with one goes on to the approval. The pair made at the top is for the forms drawn
// here, while approvalRequestNamed makes its own.
HttpResponse WebPages::approvalPage(const HttpRequest& request, const ClientInfo& client) {
  const std::string title = "Quorvex 접속 승인";
  auto [cookie, token] = newCsrfPair();
  if (request.method() == http::verb::get) {
    return page(request, client, 200, title, approvalForm(token, "", queryValue(std::string(request.target()), "code")), cookie);
  }
  const std::string& form = request.body();
  if (!csrfValid(request, formValue(form, "csrf"))) {
    return page(request, client, 403, title, approvalForm(token, kExpiredForm), cookie);
  }
  const std::string shortCode = trimAscii(formValue(form, "shortCode"));
  const std::string confirmToken = formValue(form, "confirmToken");
  if (confirmToken.empty()) return approvalRequestNamed(request, client, form, shortCode);

  // The second step: the user saw the request and says yes.
  const auto confirmed = confirmedApproval(request, confirmToken);
  if (!confirmed) return page(request, client, 403, title, approvalForm(token, kExpiredForm), cookie);
  // The account comes from the checked token, so the password is not asked for again. The page
  // gets a new token whose deadline is still no later than the request's own expiry.
  if (formValue(form, "confirm") != "yes") {
    // Shown again, with the same names, for the box to be ticked.
    return approvalRequestNamed(request, client, form, shortCode, confirmed->first, kApprovalConfirmMissing);
  }
  AccountRecord account;
  // Only the id is filled in, as the token carries nothing else of the account record.
  account.accountId = confirmed->first;
  auto approved = approvals_->approve(account, Approver{}, shortCode, client.address);
  if (!approved) {
    const Error& error = approved.error();
    return page(request, client, static_cast<unsigned>(error.code), title, approvalForm(token, error.description),
                cookie);
  }
  return page(request, client, 200, title, "<p>접속을 승인했습니다. 요청한 기기에서 연결이 시작됩니다.</p>");
}

// Serves both the first post and a confirmation sent without the tick. An empty confirmedAccountId
// means the form's password still has to prove the account; a filled one skips that check, so it
// must come from confirmedApproval.
HttpResponse WebPages::approvalRequestNamed(const HttpRequest& request, const ClientInfo& client,
                                            const std::string& form, const std::string& shortCode,
                                            const std::string& confirmedAccountId, const std::string& message) {
  const std::string title = "Quorvex 접속 승인";
  auto [cookie, token] = newCsrfPair();
  Result<AccountRecord> account = AccountRecord{};
  if (confirmedAccountId.empty()) {
    account = accounts_->verifyPassword(formValue(form, "email"), formValue(form, "password"), client.address);
  } else {
    account.value().accountId = confirmedAccountId;
  }
  // An account error is passed on as the pending error, so one test below answers both failures,
  // and describePending is not called for an unproven account.
  auto pending = account ? approvals_->describePending(account.value(), shortCode, client.address)
                         : Result<ApprovalService::PendingRequest>(account.error());
  if (!pending) {
    const Error& error = pending.error();
    return page(request, client, static_cast<unsigned>(error.code), title, approvalForm(token, error.description),
                cookie);
  }
  // The earlier deadline wins: a request with 120 seconds left gives 120, one with 900 left gives
  // 300.
  const std::int64_t expiresAt =
      std::min(pending.value().request.expiresAt, unixSecondsNow() + kApprovalConfirmLifetimeSec);
  // Must be signed over the cookie that this same answer sets, since confirmedApproval checks it
  // against the cookie the browser sends back.
  const std::string confirmToken =
      approvalConfirmToken(cookie, account.value().accountId, pending.value().request.requestId, expiresAt);
  // Shown again for a box left unticked: the post did not do what it asked.
  const unsigned status = message.empty() ? 200 : 400;
  return page(request, client, status, title,
              approvalConfirmForm(pending.value(), shortCode, token, confirmToken, message), cookie);
}

}  // namespace quorvex::relay
