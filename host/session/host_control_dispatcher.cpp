/*
 * Routes each viewer message to the engine that acts on it and sends the replies. handleMessage
 * passes a message through parsing under a size limit, then the PIN gate, then input handling, and
 * visits the remaining types last. The two outgoing reports, display info and permissions, stay
 * silent until the PIN is unlocked.
 */
#include "host_control_dispatcher.hpp"

#include <algorithm>

#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/framing_limits.hpp"
#include "common/protocol/messages/wire_frame.hpp"
#include "host/session/pin_challenge_gate.hpp"
#include "host/session/session_control_link.hpp"

namespace quorvex::host {
namespace control = protocol::control;

void HostControlDispatcher::handleMessage(const std::string& data, bool binary) {
  // Read once, so that the size limit and the gate below judge the message by the same state.
  const bool unlocked = session_.isPinUnlocked();
  const auto message = control::parseHostInbound({std::string_view(data), binary}, protocol::hostControlLimit(unlocked));
  if (!message) return;

  // Before the PIN is proven only the proof itself is heard.
  if (!unlocked) {
    // Any other message that arrives while locked is dropped without a reply.
    if (const auto* response = std::get_if<control::PinResponse>(&*message)) pinGate_.handlePinResponse(*response);
    return;
  }
  if (const auto input = inputMessageOf(*message)) {
    // The bounds are fetched for each message, so input follows the current capture geometry after
    // a display change.
    return engines_.input->handleInputMessage(*input, engines_.capture->currentGeometry().bounds);
  }
  std::visit(
      protocol::Overloaded{
          [this](const control::Ping& ping) { session_.sendControl(control::pongFor(ping).toJson()); },
          [this](const control::RequestHostPermissions&) {
            // Handed to the session for later instead of being done inside this handler. Only a
            // permission that is still missing is requested.
            session_.later([this] {
              if (!platform_.accessibility().isTrusted()) platform_.accessibility().request();
              if (!platform_.screenCapture().isGranted()) platform_.screenCapture().request();
            });
          },
          [this](const control::SetQuality& quality) {
            session_.applySenderEncodingParameters(quality.maxBitrateKbps, quality.fps);
            // Clamped before the cast to int, so a huge value cannot wrap: 5000 becomes 1000 and
            // -5 becomes 0.
            engines_.capture->reconfigure(static_cast<int>(std::clamp<std::int64_t>(quality.fps, 0, 1000)),
                                          quality.maxSide, quality.showsCursor, std::nullopt);
          },
          [this](const control::SetDisplayPreset& preset) { session_.switchDisplayPreset(preset.presetId); },
          [this](const control::ClipboardSet& clipboard) { engines_.clipboard->applyRemoteText(clipboard.text); },
          [this](const control::FileStart& start) {
            const auto started = engines_.files->startTransfer(start.transferId, start.fileName, start.totalBytes);
            // A successful start sends nothing; the viewer gets its result when the file ends.
            if (started) return;
            session_.sendControl(
                control::FileResult{start.transferId, start.fileName, std::nullopt, started.error().description}
                    .toJson());
          },
          [this](const control::FileChunk& chunk) { engines_.files->appendChunk(chunk.transferId, chunk.data); },
          [this](const control::FileEnd& end) {
            // Gets an answer in every case, which is how the viewer learns of a transfer that
            // appendChunk dropped silently: the result then says the id is unknown.
            const FileTransferResult result = engines_.files->finishTransfer(end.transferId);
            session_.sendControl(
                control::FileResult{end.transferId, result.fileName, result.savedPath, result.error}.toJson());
          },
          // A repeated proof after unlocking, and the input messages handled above.
          [](const auto&) {},
      },
      *message);
}

void HostControlDispatcher::sendDisplayInfo(const HostDisplayGeometry& geometry) {
  if (!session_.isPinUnlocked()) return;
  control::DisplayInfo info;
  info.logicalWidth = wholePoints(geometry.bounds.width);
  info.logicalHeight = wholePoints(geometry.bounds.height);
  info.captureWidth = geometry.captureWidth;
  info.captureHeight = geometry.captureHeight;
  info.activePresetId = engines_.displays->activePresetId();
  session_.sendControl(info.toJson());
}

void HostControlDispatcher::checkPermissions() {
  if (!session_.isPinUnlocked()) return;
  const bool trusted = platform_.accessibility().isTrusted();
  // Only a change in accessibility triggers the message; the screen capture state is sent along
  // with it.
  if (trusted == session_.reportedAccessibility()) return;
  // Recorded so that the next check with the same state sends nothing.
  session_.setReportedAccessibility(trusted);
  control::HostPermissions permissions;
  permissions.accessibilityGranted = trusted;
  permissions.screenCaptureGranted = platform_.screenCapture().isGranted();
  session_.sendControl(permissions.toJson());
}

}  // namespace quorvex::host
