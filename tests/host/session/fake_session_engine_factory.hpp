/*
 * Hands a session its capture, input, virtual display, clipboard and file components, built on
 * fakes whose state the test keeps hold of. The state objects are made together with the factory,
 * and makeEngines passes those same shared pointers to newly made fakes, so what a component does
 * shows in the factory's fields and what the test writes there reaches the component. Conditions
 * that must hold from the start of a session are therefore set before the session is created.
 */
#pragma once

#include <memory>

#include "host/session/session_engines.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/host/capture/fake_screen_capture_service.hpp"
#include "tests/host/capture/fake_virtual_display_service.hpp"
#include "tests/host/input/fake_accessibility_permission.hpp"
#include "tests/fixtures/fake_input_source_service.hpp"
#include "tests/host/input/recording_input_event_poster.hpp"
#include "tests/host/services/fake_clipboard_service.hpp"

namespace quorvex::testing {

class RecordingRevealer final : public host::SavedFileRevealer {
 public:
  // Keeps the paths in call order and opens nothing on the desktop.
  void reveal(const std::filesystem::path& savedFile) override { revealed.push_back(savedFile); }
  std::vector<std::filesystem::path> revealed;
};

// Session components over fakes: one 1920×1080 display, recorded input, a fake clipboard,
// downloads into a temp folder. The test reaches every fake through this object.
class FakeSessionEngineFactory final : public host::SessionEngineFactory {
 public:
  FakeSessionEngineFactory() {
    // The list holds one display with id 1, and mainDisplayID must name an id from this list.
    capture->displays = std::vector<host::CaptureDisplay>{{1, {0, 0, 1920, 1080}}};
    capture->mainDisplayID = 1;
  }

  host::SessionEngines makeEngines(std::shared_ptr<host::CaptureFrameSink> videoSink) override {
    host::SessionEngines engines;
    engines.capture = host::ScreenCaptureEngine::create(
        std::move(videoSink), std::make_unique<FakeScreenCaptureService>(capture), screenPermission);
    engines.input = std::make_unique<host::InputControlEngine>(
        std::make_unique<RecordingInputEventPoster>(input), std::make_unique<FakeInputSourceService>(inputSource),
        accessibilityPermission);
    // The callback takes a duration and returns at once, so a pause requested through it costs the
    // test no time.
    engines.displays = std::make_unique<host::VirtualDisplayManager>(
        std::make_unique<FakeVirtualDisplayService>(displays), [](std::chrono::milliseconds) {});
    engines.clipboard = std::make_unique<host::HostClipboardSync>(std::make_unique<FakeClipboardService>(clipboard));
    // Received files go to the folder owned by this factory, so the factory must outlive the
    // engines that write there.
    engines.files = std::make_unique<host::HostFileReceiver>(downloads.path(), std::make_unique<RecordingRevealer>());
    return engines;
  }
  // Both getters return the same permission objects that makeEngines shares with the engines, so a
  // change made by the test is seen on both sides.
  host::ScreenCapturePermission& screenCapture() override { return *screenPermission; }
  host::AccessibilityPermission& accessibility() override { return *accessibilityPermission; }

  std::shared_ptr<FakeScreenCaptureService::State> capture = std::make_shared<FakeScreenCaptureService::State>();
  std::shared_ptr<RecordingInputEventPoster::Log> input = std::make_shared<RecordingInputEventPoster::Log>();
  std::shared_ptr<FakeInputSourceService::State> inputSource = std::make_shared<FakeInputSourceService::State>();
  std::shared_ptr<FakeVirtualDisplayService::State> displays = std::make_shared<FakeVirtualDisplayService::State>();
  std::shared_ptr<FakeClipboardService::State> clipboard = std::make_shared<FakeClipboardService::State>();
  std::shared_ptr<FakeScreenCapturePermission> screenPermission = std::make_shared<FakeScreenCapturePermission>();
  std::shared_ptr<FakeAccessibilityPermission> accessibilityPermission = std::make_shared<FakeAccessibilityPermission>();
  TempDir downloads;
};

}  // namespace quorvex::testing
