/*
 * Checks over real HTTP which addresses under the web viewer's folder yield a file, which headers
 * travel with the answers, how tags spare a second download and which methods are refused. The
 * fixture builds a folder on disk, starts a relay on it, and its tests compare status, headers and
 * body of single requests. The later tests stand apart from that fixture: one starts a relay
 * without naming a viewer folder, one reads the shipped viewer from disk with no relay at all, and
 * the last covers the QR picture of the approval page.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "relay/http/app_files.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

// An ofstream creates no folders and would fail silently here, so the parents are made first. An
// existing file is replaced, which the tag test uses to change a served file.
void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is readable by the
  // relay once the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// A relay whose web viewer folder holds a few files, a dot file, a file of a type the viewer
// never ships, and a link that points out of the folder; beside the folder lies a secret.
class RelayAppFiles : public ::testing::Test {
 protected:
  RelayAppFiles() {
    writeFile(outside_ / "secret.js", "secret();");
    writeFile(outside_ / "app" / "index.html", "<!doctype html><title>Quorvex</title>");
    writeFile(outside_ / "app" / "js" / "main.js", "export const main = 1;");
    writeFile(outside_ / "app" / "app.css", "body{}");
    writeFile(outside_ / "app" / ".hidden.js", "hidden();");
    writeFile(outside_ / "app" / "notes.txt", "not ours");
    // Writing main.js has already created the js folder, which create_symlink would not do. The
    // link's own path lies inside the viewer's folder, so only resolving it shows that the content
    // does not.
    std::filesystem::create_symlink(outside_ / "secret.js", outside_ / "app" / "js" / "linked.js");
    RelaySettings settings;
    settings.appDirectory = outside_ / "app";
    relay_ = std::make_unique<RelayFixture>(settings);
  }

  HttpAnswer get(const std::string& target, const std::map<std::string, std::string>& headers = {}) {
    return httpRequest(relay_->port(), "GET", target, "", "", headers);
  }

  // Declared before the relay so that it is destroyed after it: the relay stops while its folder
  // still exists.
  quorvex::testing::TempDir outside_;
  std::unique_ptr<RelayFixture> relay_;
};

struct Served {
  const char* target;
  unsigned status;
  const char* contentType;  // empty: not checked
  const char* body;         // empty: not checked
};

TEST_F(RelayAppFiles, ServesOnlyTheViewersOwnFilesWithTheirTypes) {
  // "/app/" stands for index.html, yet "/app/js/" is a 404, so folders are not listed. The "?v=2"
  // row shows that a query does not take part in finding the file. In the encoded rows %2e is a
  // dot and %2f a slash, so "/app/%2E%2E%2Fsecret.js" means "/app/../secret.js". The last row
  // guards against matching "/app" as a bare prefix.
  const Served cases[] = {
      {"/app/", 200, "text/html; charset=utf-8", "<!doctype html><title>Quorvex</title>"},
      {"/app/index.html", 200, "text/html; charset=utf-8", ""},
      {"/app/js/main.js", 200, "text/javascript; charset=utf-8", "export const main = 1;"},
      {"/app/app.css", 200, "text/css; charset=utf-8", ""},
      {"/app/js/main.js?v=2", 200, "text/javascript; charset=utf-8", ""},
      {"/app/missing.js", 404, "", ""},
      {"/app/.hidden.js", 404, "", ""},
      {"/app/notes.txt", 404, "", ""},
      {"/app/js/", 404, "", ""},
      {"/app/js//main.js", 404, "", ""},
      {"/app/../secret.js", 404, "", ""},
      {"/app/js/../../secret.js", 404, "", ""},
      {"/app/%2e%2e/secret.js", 404, "", ""},
      {"/app/%2E%2E%2Fsecret.js", 404, "", ""},
      {"/app/..%2fsecret.js", 404, "", ""},
      {"/app/js\\..\\..\\secret.js", 404, "", ""},
      {"/app/js/main.js%00.html", 404, "", ""},
      {"/app/js/linked.js", 404, "", ""},
      {"/apps/js/main.js", 404, "", ""},
  };
  for (const Served& expected : cases) {
    HttpAnswer answer = get(expected.target);
    EXPECT_EQ(answer.status, expected.status) << expected.target;
    // Looks at the first character, so a row skips the check with an empty string; a null pointer
    // in the table would crash here.
    if (*expected.contentType) {
      EXPECT_EQ(answer.headers["content-type"], expected.contentType) << expected.target;
    }
    if (*expected.body) {
      EXPECT_EQ(answer.body, expected.body) << expected.target;
    }
    // Both searches run for each row whatever its status, so leaked content is noticed even in an
    // answer that carries the expected code.
    EXPECT_EQ(answer.body.find("secret()"), std::string::npos) << expected.target << " reached a file outside the folder";
    EXPECT_EQ(answer.body.find("hidden()"), std::string::npos) << expected.target << " served a dot file";
  }
}

TEST_F(RelayAppFiles, EveryAnswerLocksThePageDown) {
  // A page, a script, a missing file and a path that climbs out: the headers have to be on
  // refusals as well as on files.
  for (const char* target : {"/app/", "/app/js/main.js", "/app/missing.js", "/app/../secret.js"}) {
    HttpAnswer answer = get(target);
    // Indexing the map yields an empty string for a header that is absent. The two "unsafe" checks
    // would pass on that, so it is the three searches before them that catch a missing policy.
    const std::string policy = answer.headers["content-security-policy"];
    // The semicolon matters: it proves 'self' is the last source listed, so "script-src 'self'
    // https:;" would fail.
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << target << ": " << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << target << ": " << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << target << ": " << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << target << " allows inline code: " << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << target << " allows eval: " << policy;
    EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff") << target;
    EXPECT_EQ(answer.headers["x-frame-options"], "DENY") << target;
    EXPECT_EQ(answer.headers["referrer-policy"], "no-referrer") << target;
  }
}

TEST_F(RelayAppFiles, FilesAreRevalidatedByTheirTag) {
  const HttpAnswer first = get("/app/js/main.js");
  ASSERT_EQ(first.status, 200u);
  // "no-cache" lets a browser keep its copy but makes it ask before each use, which is what brings
  // the tag into play.
  EXPECT_EQ(first.headers.at("cache-control"), "no-cache");
  const std::string etag = first.headers.at("etag");
  ASSERT_FALSE(etag.empty());
  const HttpAnswer again = get("/app/js/main.js", {{"If-None-Match", etag}});
  EXPECT_EQ(again.status, 304u) << "an unchanged file is sent again";
  EXPECT_TRUE(again.body.empty());

  // Old and new content are both 22 bytes long, so a tag made from the size alone would stay the
  // same and fail this test.
  writeFile(outside_ / "app" / "js" / "main.js", "export const main = 2;");
  const HttpAnswer changed = get("/app/js/main.js", {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200u) << "a changed file is answered as unchanged";
  EXPECT_EQ(changed.body, "export const main = 2;");
  EXPECT_NE(changed.headers.at("etag"), etag);
  // A stored 404 could hide a file that is added later.
  EXPECT_EQ(get("/app/missing.js").headers["cache-control"], "no-store");
}

TEST_F(RelayAppFiles, FolderAddressAndMethods) {
  HttpAnswer bare = get("/app");
  // The slash matters to relative links: "js/main.js" on a page at "/app" would resolve to
  // "/js/main.js", outside the viewer.
  EXPECT_EQ(bare.status, 301u);
  EXPECT_EQ(bare.headers["location"], "/app/");
  // The file exists, so the refusal can only come from the method.
  EXPECT_EQ(httpRequest(relay_->port(), "POST", "/app/index.html", "x").status, 405u);
  EXPECT_EQ(httpRequest(relay_->port(), "DELETE", "/app/index.html").status, 405u);
  // The rest of the relay is untouched by the viewer's folder.
  EXPECT_EQ(get("/healthz").status, 200u);
  EXPECT_EQ(get("/v1/apps/app-51-quorvex/bootstrap").status, 200u);
}

TEST(RelayAppFilesMissing, ARelayWithoutTheViewerAnswersNotFound) {
  RelayFixture relay;
  EXPECT_EQ(httpRequest(relay.port(), "GET", "/app/").status, 404u);
  EXPECT_EQ(httpRequest(relay.port(), "GET", "/healthz").status, 200u);
}

// The viewer as shipped: every page loads its code from files (the policy forbids inline
// script and handlers, so any would silently not run), and every file has a type we serve.
TEST(ShippedWebViewer, HasNoInlineScriptAndOnlyServedTypes) {
  const std::filesystem::path root = QUORVEX_WEB_APP_DIR;
  // Stops at once when the folder holds no viewer; the loop over an empty folder would check
  // nothing and pass.
  ASSERT_TRUE(std::filesystem::is_regular_file(root / "index.html"));
  // Matches an opening script tag with no src before its closing bracket: <script type="module">
  // is caught, <script src="js/main.js"> is not.
  const std::regex inlineScript(R"(<script(?![^>]*\bsrc=)[^>]*>)", std::regex::icase);
  // The "on" must follow white space inside a tag, so <button onclick="x"> is caught while <a
  // data-online="1"> is not.
  const std::regex handlerAttribute(R"(<[^>]+\son[a-z]+\s*=)", std::regex::icase);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The generic form uses forward slashes on every platform, as the address built from it needs.
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    EXPECT_TRUE(AppFiles::relativeFileFor("/app/" + relative).has_value()) << relative << " would not be served";
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path());
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(std::regex_search(html, inlineScript)) << relative << " has an inline script";
    EXPECT_FALSE(std::regex_search(html, handlerAttribute)) << relative << " has an inline event handler";
  }
}

}  // namespace
}  // namespace quorvex::relay::testing

namespace quorvex::relay::testing {
namespace {

// The approval dialog's QR code: the relay's own approval page with the code filled in,
// drawn only for six digits.
TEST(RelayApprovalQr, DrawsTheApprovalPageOfASixDigitCode) {
  RelayFixture relay;
  HttpAnswer drawn = httpRequest(relay.port(), "GET", "/approve/qr.svg?code=123456");
  EXPECT_EQ(drawn.status, 200u);
  EXPECT_EQ(drawn.headers["content-type"], "image/svg+xml");
  EXPECT_EQ(drawn.headers["x-content-type-options"], "nosniff");
  // A reverse search starting at position 0 can match only there, so this tests that the body
  // begins with the tag.
  EXPECT_EQ(drawn.body.rfind("<svg ", 0), 0u) << drawn.body.substr(0, 80);
  // Two codes must give two pictures, which shows that the code really goes into the drawing.
  EXPECT_NE(drawn.body, httpRequest(relay.port(), "GET", "/approve/qr.svg?code=654321").body);
  // No code, one digit too few, a letter in sixth place, and an encoded <script>, which must be
  // refused rather than end up in the picture.
  for (const char* target : {"/approve/qr.svg", "/approve/qr.svg?code=12345", "/approve/qr.svg?code=12345a",
                             "/approve/qr.svg?code=%3Cscript%3E"}) {
    EXPECT_EQ(httpRequest(relay.port(), "GET", target).status, 404u) << target;
  }
}

}  // namespace
}  // namespace quorvex::relay::testing
