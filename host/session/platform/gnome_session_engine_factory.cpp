/*
 * Assembles the engines of one remote session around a single Mutter connection. Each makeEngines
 * call opens a new connection and hands the same pointer to capture, input, displays and
 * clipboard, while the two permission objects are created once and reused by every call.
 */
#include "gnome_session_engine_factory.hpp"

#include "common/keyboard/platform/input_source_service_factory.hpp"
#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/platform/mutter_screen_capture_permission.hpp"
#include "host/capture/platform/mutter_screen_capture_service.hpp"
#include "host/capture/platform/mutter_virtual_display_service.hpp"
#include "host/input/platform/mutter_accessibility_permission.hpp"
#include "host/input/platform/mutter_input_event_poster.hpp"
#include "host/services/platform/file_manager_saved_file_revealer.hpp"
#include "host/services/platform/mutter_clipboard_service.hpp"
#include "host/services/platform/xdg_download_folder.hpp"

namespace quorvex::host {

// The accessors return these same objects, so callers and engines look at one permission state.
GnomeSessionEngineFactory::GnomeSessionEngineFactory(bool revealsSavedFiles)
    : screenCapture_(std::make_shared<MutterScreenCapturePermission>()),
      accessibility_(std::make_shared<MutterAccessibilityPermission>()),
      revealsSavedFiles_(revealsSavedFiles) {}

SessionEngines GnomeSessionEngineFactory::makeEngines(std::shared_ptr<CaptureFrameSink> videoSink) {
  // Without a session bus the engines still exist; capture reports why it cannot start.
  auto connected = MutterRemoteDesktopSession::connect();
  // A failed connection becomes a null session, which the four services are still built with; the
  // clipboard service, for one, then skips its handlers and its offers.
  std::shared_ptr<MutterRemoteDesktopSession> session = connected.ok() ? connected.value() : nullptr;
  SessionEngines engines;
  engines.capture = ScreenCaptureEngine::create(std::move(videoSink),
                                                std::make_unique<MutterScreenCaptureService>(session), screenCapture_);
  engines.input = std::make_unique<InputControlEngine>(std::make_unique<MutterInputEventPoster>(session),
                                                       keyboard::makeInputSourceService(), accessibility_);
  engines.displays = std::make_unique<VirtualDisplayManager>(std::make_unique<MutterVirtualDisplayService>(session));
  // The clipboard service keeps its own share of the session, so the connection object lives at
  // least as long as this engine.
  engines.clipboard = std::make_unique<HostClipboardSync>(std::make_unique<MutterClipboardService>(session));
  std::unique_ptr<SavedFileRevealer> revealer;
  // With revealing turned off the receiver gets a null revealer; the download folder is the same
  // either way.
  if (revealsSavedFiles_) revealer = std::make_unique<FileManagerSavedFileRevealer>();
  engines.files = std::make_unique<HostFileReceiver>(quorvexDownloadFolder(), std::move(revealer));
  return engines;
}

}  // namespace quorvex::host
