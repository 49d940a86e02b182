#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace quorvex::viewer {

namespace channel {
class BinaryMessenger;
}
class LocalHostController;
class RemoteApiClient;

// What every screen of the application is handed: the one service client, the one local
// host controller, the window's messenger (none outside a window) and how a web page opens.
struct AppContext {
  RemoteApiClient& client;
  LocalHostController& localHost;
  channel::BinaryMessenger* messenger = nullptr;
  // Opens a page in the user's browser; false when that failed.
  std::function<bool(const QUrl&)> openUrl;
  // A transient notice at the bottom of the window, shown for `duration`. It outlives every
  // screen, so a screen that goes away (after signing out) can still leave its notice.
  std::function<void(const QString& text, std::chrono::milliseconds duration)> showNotice;
};

}  // namespace quorvex::viewer
