#include "relay/http/app_files.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/protocol/digest.hpp"
#include "relay/http/url_codec.hpp"

namespace quorvex::relay {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kAppPrefix = "/app/";
constexpr std::string_view kAppPath = "/app";
constexpr std::string_view kIndexName = "index.html";
// Far beyond any file of the viewer; a bigger one is not ours.
constexpr std::uintmax_t kLargestFileBytes = 8 * 1024 * 1024;

// Scripts, styles and pictures only from this origin, no inline script; connections only
// back to this relay (REST and the signaling socket; peers are not fetches); nothing may
// frame the viewer, since it takes clicks and keys for a remote computer.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' blob: mediastream:; connect-src 'self'; font-src 'self'; manifest-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<TypeRow, 9> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".json", "application/json; charset=utf-8"},
    {".webmanifest", "application/manifest+json"},
}};

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// A segment the viewer's own files use: letters, digits, "-", "_" and ".", never first a dot.
bool isPlainSegment(std::string_view segment) {
  if (segment.empty() || segment.front() == '.' || segment.size() > 128) return false;
  for (char c : segment) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

std::optional<std::string> readWhole(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargestFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// Whether `file` (symbolic links followed) still lies inside `root`.
bool insideRoot(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code error;
  const auto realRoot = std::filesystem::canonical(root, error);
  if (error) return false;
  const auto realFile = std::filesystem::canonical(file, error);
  if (error) return false;
  auto rootPart = realRoot.begin();
  auto filePart = realFile.begin();
  for (; rootPart != realRoot.end(); ++rootPart, ++filePart) {
    if (filePart == realFile.end() || *filePart != *rootPart) return false;
  }
  return true;
}

bool etagMatches(std::string_view ifNoneMatch, const std::string& etag) {
  // A list of tags, possibly weak ("W/"); "*" matches any.
  std::size_t start = 0;
  while (start < ifNoneMatch.size()) {
    auto comma = ifNoneMatch.find(',', start);
    if (comma == std::string_view::npos) comma = ifNoneMatch.size();
    std::string_view tag = ifNoneMatch.substr(start, comma - start);
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

void setAppSecurityHeaders(HttpResponse& response) {
  response.set("Content-Security-Policy", kContentSecurityPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
  // The viewer uses the clipboard and full screen of its own page; nothing else.
  response.set("Permissions-Policy",
               "camera=(), microphone=(), geolocation=(), payment=(), usb=(), "
               "clipboard-read=(self), clipboard-write=(self), fullscreen=(self)");
}

AppFiles::AppFiles(std::filesystem::path root) : root_(std::move(root)) {}

bool AppFiles::handles(const HttpRequest& request) {
  const std::string_view path = pathOf(request.target());
  return path == kAppPath || path.starts_with(kAppPrefix);
}

std::optional<std::string_view> AppFiles::contentTypeFor(std::string_view name) {
  for (const TypeRow& row : kTypes) {
    if (name.size() > row.extension.size() && name.ends_with(row.extension)) return row.type;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> AppFiles::relativeFileFor(std::string_view path) {
  if (!path.starts_with(kAppPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kAppPrefix.size());
  if (rest.empty()) return std::filesystem::path(kIndexName);
  std::filesystem::path relative;
  std::string_view last;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!isPlainSegment(segment)) return std::nullopt;
    relative /= std::string(segment);
    last = segment;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (!contentTypeFor(last)) return std::nullopt;
  return relative;
}

HttpResponse AppFiles::notFound(const HttpRequest& request) const {
  HttpResponse response{http::status::not_found, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  setAppSecurityHeaders(response);
  response.keep_alive(request.keep_alive());
  response.body() = "찾을 수 없는 주소입니다.\n";
  response.prepare_payload();
  return response;
}

HttpResponse AppFiles::handle(const HttpRequest& request) const {
  const std::string_view path = pathOf(request.target());
  if (request.method() != http::verb::get) {
    HttpResponse response{http::status::method_not_allowed, request.version()};
    response.set(http::field::allow, "GET, HEAD");
    response.set(http::field::cache_control, "no-store");
    setAppSecurityHeaders(response);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
  }
  if (path == kAppPath) {
    // Relative module paths resolve against the folder, so the folder's address is the one.
    HttpResponse response{http::status::moved_permanently, request.version()};
    response.set(http::field::location, std::string(kAppPrefix));
    response.set(http::field::cache_control, "no-store");
    setAppSecurityHeaders(response);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
  }
  const auto relative = relativeFileFor(path);
  if (!relative || root_.empty()) return notFound(request);
  const std::filesystem::path file = root_ / *relative;
  if (!insideRoot(root_, file)) return notFound(request);
  auto content = readWhole(file);
  if (!content) return notFound(request);

  const std::string etag = "\"" + toHexLower(sha256(bytesOf(*content))).substr(0, 32) + "\"";
  const bool unchanged = etagMatches(request[http::field::if_none_match], etag);
  HttpResponse response{unchanged ? http::status::not_modified : http::status::ok, request.version()};
  response.set(http::field::content_type, *contentTypeFor(relative->filename().string()));
  // File names carry no version, so every use asks again; the tag makes that a 304.
  response.set(http::field::cache_control, "no-cache");
  response.set(http::field::etag, etag);
  setAppSecurityHeaders(response);
  response.keep_alive(request.keep_alive());
  if (!unchanged) response.body() = std::move(*content);
  response.prepare_payload();
  return response;
}

}  // namespace quorvex::relay
