#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "viewer/app/screens/app_context.hpp"
#include "viewer/app/screens/session/session_approval.hpp"
#include "viewer/app/services/remote_host_device.hpp"

class QWidget;

namespace quorvex::viewer {

// Opens the remote session screen for an approved connection to `host`; the screen calls
// `left` with the message to show (empty for none) when the session ends.
QWidget* openRemoteSession(AppContext& context, const RemoteHostDevice& host, const SessionApproval& approval,
                           std::function<void(const QString& message)> left, QWidget* parent);

}  // namespace quorvex::viewer
