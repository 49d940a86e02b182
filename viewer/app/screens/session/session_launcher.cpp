#include "viewer/app/screens/session/session_launcher.hpp"

#include "viewer/app/screens/session/remote_session_screen.hpp"

namespace quorvex::viewer {

QWidget* openRemoteSession(AppContext& context, const RemoteHostDevice& host, const SessionApproval& approval,
                           std::function<void(const QString& message)> left, QWidget* parent) {
  auto* screen = new RemoteSessionScreen(context.client, host, approval, context.messenger, parent);
  QObject::connect(screen, &RemoteSessionScreen::left, screen, std::move(left));
  return screen;
}

}  // namespace quorvex::viewer
