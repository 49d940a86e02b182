#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

namespace quorvex::viewer {

// What the session asks of the native window it runs in.
class SessionWindowPort {
 public:
  virtual ~SessionWindowPort() = default;
  // Whether the remote canvas takes the keyboard; failures are ignored.
  virtual void setRemoteCanvasActive(bool active, bool cmdSpaceTogglesKorean) = 0;
  // Shows the open-file panel; `done` gets the chosen paths (empty when cancelled or when
  // there is no window), on the event loop, and not at all once `context` is gone.
  virtual void pickFiles(QObject* context, std::function<void(QStringList)> done) = 0;
  // Whether the window is in full screen (false on any failure), answered like pickFiles.
  virtual void isFullScreen(QObject* context, std::function<void(bool)> done) = 0;
  // Asks the window to enter or leave full screen; the change arrives as its own event.
  virtual void toggleFullScreen() = 0;
};

}  // namespace quorvex::viewer
