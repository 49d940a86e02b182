#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorvex::testing {

// Debian's headless chromium on the web viewer, under remote control: a node process
// (tests/web/e2e/browser_remote.mjs, playwright-core) that takes one JSON command per line
// and answers one JSON line. While an answer is awaited the Qt event loop keeps running,
// and `meanwhile` (when given) runs between polls, so the host's screen can change.
class BrowserRemote {
 public:
  using Json = nlohmann::json;

  BrowserRemote(const std::string& relayUrl, const std::map<std::string, std::string>& environment);
  ~BrowserRemote();
  BrowserRemote(const BrowserRemote&) = delete;
  BrowserRemote& operator=(const BrowserRemote&) = delete;

  // Whether the browser came up; otherwise failure() says why.
  bool ready() const { return ready_; }
  const std::string& failure() const { return failure_; }

  // The answer to one command; {"ok": false, "error": ...} when it failed or timed out.
  Json run(const Json& command, std::chrono::milliseconds timeout = std::chrono::seconds(60),
           const std::function<void()>& meanwhile = {});

 private:
  std::optional<std::string> readLine(std::chrono::milliseconds timeout, const std::function<void()>& meanwhile);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string buffered_;
  bool ready_ = false;
  std::string failure_;
  std::string stderrFile_;
};

}  // namespace quorvex::testing
