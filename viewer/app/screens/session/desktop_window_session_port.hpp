#pragma once

#include <QPointer>

#include "viewer/app/screens/session/desktop_window_bridge.hpp"
#include "viewer/app/screens/session/session_window_port.hpp"

namespace quorvex::viewer {

// The session's window calls, made through the desktop_window channel.
class DesktopWindowSessionPort final : public SessionWindowPort {
 public:
  explicit DesktopWindowSessionPort(DesktopWindowBridge& bridge) : bridge_(&bridge) {}

  void setRemoteCanvasActive(bool active, bool cmdSpaceTogglesKorean) override {
    if (bridge_) bridge_->setRemoteCanvasActive(active, cmdSpaceTogglesKorean);
  }

  void pickFiles(QObject* context, std::function<void(QStringList)> done) override {
    // `done` is not called in this case, so a caller must not depend on getting an answer.
    if (!bridge_) return;
    bridge_->pickFiles([guard = QPointer<QObject>(context), done = std::move(done)](QStringList paths) {
      if (guard) done(std::move(paths));
    });
  }

  void isFullScreen(QObject* context, std::function<void(bool)> done) override {
    if (!bridge_) return;
    bridge_->isFullScreen([guard = QPointer<QObject>(context), done = std::move(done)](bool fullScreen) {
      if (guard) done(fullScreen);
    });
  }

  void toggleFullScreen() override {
    if (bridge_) bridge_->toggleFullScreen([](bool) {});
  }

 private:
  // Becomes null by itself when the bridge is destroyed.
  QPointer<DesktopWindowBridge> bridge_;
};

}  // namespace quorvex::viewer
