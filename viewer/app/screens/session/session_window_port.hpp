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
};

}  // namespace quorvex::viewer
