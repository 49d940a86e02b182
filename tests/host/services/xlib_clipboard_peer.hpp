#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvex::testing {

// Another X client beside the one under test: plain Xlib on its own connection and thread,
// so it answers selection requests while the test's thread runs the Qt event loop.
class XlibClipboardPeer {
 public:
  explicit XlibClipboardPeer(const std::string& displayName);
  ~XlibClipboardPeer();
  XlibClipboardPeer(const XlibClipboardPeer&) = delete;
  XlibClipboardPeer& operator=(const XlibClipboardPeer&) = delete;

  bool connected() const { return connected_; }

  // Takes the CLIPBOARD selection with this text (as a user's copy would); done once owns().
  void copy(const std::string& text);
  bool owns() const { return owns_; }

  // Asks the CLIPBOARD owner for UTF-8 text; the answer shows up in pasted(). An owner
  // without text answers nothing, which reads as an empty optional inside the result.
  void requestPaste();
  // Nothing until the owner answered; then the text, or nullopt inside when it had none.
  std::optional<std::optional<std::string>> pasted();

 private:
  void run();

  void* display_ = nullptr;
  unsigned long window_ = 0;
  bool connected_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> owns_{false};
  std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  std::string ownedText_;  // peer thread only
  std::optional<std::optional<std::string>> pasted_;
  std::thread thread_;
};

}  // namespace quorvex::testing
