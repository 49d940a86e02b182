#include "host_control_dispatcher.hpp"

#include <algorithm>
#include <thread>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/framing_limits.hpp"
#include "common/protocol/messages/wire_frame.hpp"
#include "host/session/pin_challenge_gate.hpp"
#include "host/session/webrtc_peer_session.hpp"

namespace quorvex::host {
namespace control = protocol::control;

void HostControlDispatcher::handleMessage(const std::string& data, bool binary) {
  const bool unlocked = session_.isPinUnlocked();
  const auto message =
      protocol::readMessageObject({std::string_view(data), binary}, protocol::hostControlLimit(unlocked));
  if (!message) return;
  const std::string type = protocol::messageType(*message).value_or("");

  if (!unlocked) {
    if (type != control::PinResponse::kType) return;
    if (const auto response = control::PinResponse::fromJson(*message)) session_.pinGate().handlePinResponse(*response);
    return;
  }

  SessionEngines& engines = session_.engines();
  if (type == control::Ping::kType) {
    if (const auto ping = control::Ping::fromJson(*message)) session_.sendControl(control::pongFor(*ping).toJson());
  } else if (type == control::RequestHostPermissions::kType) {
    session_.later([](WebRTCPeerSession& session) {
      if (!session.platform().accessibility().isTrusted()) session.platform().accessibility().request();
      if (!session.platform().screenCapture().isGranted()) session.platform().screenCapture().request();
    });
  } else if (type == control::SetQuality::kType) {
    if (const auto quality = control::SetQuality::fromJson(*message)) {
      session_.applySenderEncodingParameters(quality->maxBitrateKbps, quality->fps);
      engines.capture->reconfigure(static_cast<int>(std::clamp<std::int64_t>(quality->fps, 0, 1000)),
                                   quality->maxSide, quality->showsCursor, std::nullopt);
    }
  } else if (type == control::SetDisplayPreset::kType) {
    if (const auto preset = control::SetDisplayPreset::fromJson(*message)) applyDisplayPreset(preset->presetId);
  } else if (type == control::ClipboardSet::kType) {
    if (const auto clipboard = control::ClipboardSet::fromJson(*message)) engines.clipboard->applyRemoteText(clipboard->text);
  } else if (type == control::FileStart::kType) {
    if (const auto start = control::FileStart::fromJson(*message)) {
      const auto started = engines.files->startTransfer(start->transferId, start->fileName, start->totalBytes);
      if (!started) {
        session_.sendControl(
            control::FileResult{start->transferId, start->fileName, std::nullopt, started.error().description}.toJson());
      }
    }
  } else if (type == control::FileChunk::kType) {
    if (const auto chunk = control::FileChunk::fromJson(*message)) engines.files->appendChunk(chunk->transferId, chunk->data);
  } else if (type == control::FileEnd::kType) {
    if (const auto end = control::FileEnd::fromJson(*message)) {
      const FileTransferResult result = engines.files->finishTransfer(end->transferId);
      session_.sendControl(control::FileResult{end->transferId, result.fileName, result.savedPath, result.error}.toJson());
    }
  } else {
    // Keys, text, pointer, scroll and macros; the input engine ignores types it does not know.
    engines.input->handleControlMessage(*message, engines.capture->currentGeometry().bounds);
  }
}

void HostControlDispatcher::applyDisplayPreset(const std::string& presetId) {
  // Switching a display blocks while the system settles, so it runs off the event loop; the
  // thread keeps the session alive until it is done.
  std::shared_ptr<WebRTCPeerSession> session = session_.shared_from_this();
  std::thread([session = std::move(session), presetId]() mutable {
    SessionEngines& engines = session->engines();
    const bool applied = engines.displays->applyPreset(presetId);
    engines.capture->reconfigure(std::nullopt, std::nullopt, std::nullopt, engines.displays->activeVirtualDisplayID());
    // The session is handed back to the event loop, so it is never destroyed on this thread.
    WebRTCPeerSession* target = session.get();
    QMetaObject::invokeMethod(
        target,
        [session = std::move(session), applied] {
          if (!applied) session->sendControl(control::PresetError{std::string(control::kPresetErrorText)}.toJson());
        },
        Qt::QueuedConnection);
  }).detach();
}

void HostControlDispatcher::sendDisplayInfo(const HostDisplayGeometry& geometry) {
  if (!session_.isPinUnlocked()) return;
  control::DisplayInfo info;
  info.logicalWidth = wholePoints(geometry.bounds.width);
  info.logicalHeight = wholePoints(geometry.bounds.height);
  info.captureWidth = geometry.captureWidth;
  info.captureHeight = geometry.captureHeight;
  info.activePresetId = session_.engines().displays->activePresetId();
  session_.sendControl(info.toJson());
}

void HostControlDispatcher::checkPermissions() {
  if (!session_.isPinUnlocked()) return;
  const bool ax = session_.platform().accessibility().isTrusted();
  if (ax == session_.lastReportedAx()) return;
  session_.setLastReportedAx(ax);
  control::HostPermissions permissions;
  permissions.accessibilityGranted = ax;
  permissions.screenCaptureGranted = session_.platform().screenCapture().isGranted();
  session_.sendControl(permissions.toJson());
}

}  // namespace quorvex::host
