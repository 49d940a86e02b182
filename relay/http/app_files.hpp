#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "relay/http/http_types.hpp"

namespace quorvex::relay {

// The web viewer's files below "/app/", read from the folder the relay package installs
// (or the one --app-dir names). Only plain names of known types are served: no dot files,
// no escapes, nothing outside the folder, so a crafted path can never reach another file.
// Every answer carries the page's lockdown: scripts only from this origin, no framing, no
// type sniffing.
class AppFiles {
 public:
  // `root` may be empty or missing: every request is then answered 404.
  explicit AppFiles(std::filesystem::path root);

  static bool handles(const HttpRequest& request);
  HttpResponse handle(const HttpRequest& request) const;

  // The media type of a served name, or nothing for a type the viewer never ships.
  static std::optional<std::string_view> contentTypeFor(std::string_view name);
  // The file a request path names below the root, or nothing when the path is not one the
  // viewer could have made (empty segments, dots, escapes, unknown types).
  static std::optional<std::filesystem::path> relativeFileFor(std::string_view path);

  const std::filesystem::path& root() const { return root_; }

 private:
  HttpResponse notFound(const HttpRequest& request) const;

  std::filesystem::path root_;
};

// The security headers of every "/app/" answer.
void setAppSecurityHeaders(HttpResponse& response);

}  // namespace quorvex::relay
