/*
 * Builds the X11 implementations behind a session's engines. The two permission objects are made
 * once with the factory and handed to each set of engines as shared pointers, so what the session
 * asks the factory and what the engines consult is the same object.
 */
#include "x11_session_engine_factory.hpp"

#include "host/capture/platform/x11_screen_capture_permission.hpp"
#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "host/capture/platform/xrandr_virtual_display_service.hpp"
#include "common/keyboard/platform/input_source_service_factory.hpp"
#include "host/input/platform/xtest_accessibility_permission.hpp"
#include "host/input/platform/xtest_input_event_poster.hpp"
#include "host/services/platform/qt_clipboard_service.hpp"
#include "host/services/platform/xdg_download_folder.hpp"
#include "host/services/platform/file_manager_saved_file_revealer.hpp"

namespace quorvex::host {

X11SessionEngineFactory::X11SessionEngineFactory(bool revealsSavedFiles)
    : screenCapture_(std::make_shared<X11ScreenCapturePermission>()),
      accessibility_(std::make_shared<XTestAccessibilityPermission>()),
      revealsSavedFiles_(revealsSavedFiles) {}

// Each call makes a new capture, input, display, clipboard and file component, so sessions share
// none of these; the caller owns the returned set.
SessionEngines X11SessionEngineFactory::makeEngines(std::shared_ptr<CaptureFrameSink> videoSink) {
  SessionEngines engines;
  engines.capture =
      ScreenCaptureEngine::create(std::move(videoSink), std::make_unique<X11ScreenCaptureService>(), screenCapture_);
  engines.input = std::make_unique<InputControlEngine>(std::make_unique<XTestInputEventPoster>(),
                                                       keyboard::makeInputSourceService(), accessibility_);
  engines.displays = std::make_unique<VirtualDisplayManager>(std::make_unique<XRandrVirtualDisplayService>());
  engines.clipboard = std::make_unique<HostClipboardSync>(std::make_unique<QtClipboardService>());
  // The revealer stays null when files are not to be shown, and the receiver is built with that
  // null.
  std::unique_ptr<SavedFileRevealer> revealer;
  if (revealsSavedFiles_) revealer = std::make_unique<FileManagerSavedFileRevealer>();
  engines.files = std::make_unique<HostFileReceiver>(quorvexDownloadFolder(), std::move(revealer));
  return engines;
}

}  // namespace quorvex::host
