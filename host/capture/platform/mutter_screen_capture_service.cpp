#include "mutter_screen_capture_service.hpp"

#include "host/capture/platform/pipewire_capture_stream.hpp"

namespace quorvex::host {
namespace {

constexpr std::string_view kDomain = "MutterScreenCapture";

}  // namespace

MutterScreenCaptureService::MutterScreenCaptureService(std::shared_ptr<MutterRemoteDesktopSession> session)
    : session_(std::move(session)) {}

std::uint32_t MutterScreenCaptureService::displayIDForConnector(const std::string& connector) {
  // FNV-1a; 0 means "no display" to the engine, so it is never an id.
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : connector) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash == 0 ? 1 : hash;
}

Result<std::vector<CaptureDisplay>> MutterScreenCaptureService::listDisplays() {
  if (!session_) return Error{std::string(kDomain), 2, "세션 D-Bus에 연결할 수 없습니다."};
  auto monitors = session_->monitors();
  if (!monitors.ok()) return monitors.error();
  std::vector<CaptureDisplay> displays;
  for (const auto& monitor : monitors.value()) {
    // A virtual monitor of our own recording shows up in the list too: it is listed once, below.
    if (session_->isOwnVirtualMonitor(monitor.connector)) continue;
    displays.push_back({displayIDForConnector(monitor.connector), monitor.bounds});
  }
  if (const auto size = session_->virtualMonitorSize()) {
    displays.push_back({kVirtualDisplayID, {0, 0, double(size->first), double(size->second)}});
  }
  return displays;
}

std::uint32_t MutterScreenCaptureService::mainDisplayID() {
  if (!session_) return 0;
  auto monitors = session_->monitors();
  if (!monitors.ok() || monitors.value().empty()) return 0;
  for (const auto& monitor : monitors.value()) {
    if (monitor.primary && !session_->isOwnVirtualMonitor(monitor.connector)) return displayIDForConnector(monitor.connector);
  }
  return displayIDForConnector(monitors.value().front().connector);
}

std::optional<DisplayMode> MutterScreenCaptureService::currentMode(std::uint32_t displayID) {
  if (!session_) return std::nullopt;
  if (displayID == kVirtualDisplayID) {
    const auto size = session_->virtualMonitorSize();
    if (!size) return std::nullopt;
    return DisplayMode{double(size->first), double(size->first)};
  }
  auto monitors = session_->monitors();
  if (!monitors.ok()) return std::nullopt;
  for (const auto& monitor : monitors.value()) {
    if (displayIDForConnector(monitor.connector) == displayID) return DisplayMode{monitor.bounds.width, double(monitor.pixelWidth)};
  }
  return std::nullopt;
}

Result<std::unique_ptr<CaptureStream>> MutterScreenCaptureService::startStream(const CaptureStreamConfig& config,
                                                                             CaptureStreamHandlers handlers) {
  if (!session_) return Error{std::string(kDomain), 2, "세션 D-Bus에 연결할 수 없습니다."};
  PipeWireCaptureStream::Options options;
  Result<MutterRecording> recording = Error{std::string(kDomain), 1, "캡처할 모니터가 없습니다."};
  const auto virtualSize = session_->virtualMonitorSize();
  if (config.displayID == kVirtualDisplayID && virtualSize) {
    recording = session_->recordVirtual(virtualSize->first, virtualSize->second, config.showsCursor);
    options.requestedSize = PixelSize{virtualSize->first, virtualSize->second};
  } else {
    auto monitors = session_->monitors();
    if (!monitors.ok()) return monitors.error();
    std::optional<std::string> connector;
    for (const auto& monitor : monitors.value()) {
      if (displayIDForConnector(monitor.connector) == config.displayID) connector = monitor.connector;
    }
    if (!connector) return Error{std::string(kDomain), 1, "캡처할 모니터가 없습니다."};
    recording = session_->recordMonitor(*connector, config.showsCursor);
  }
  if (!recording.ok()) return recording.error();

  options.nodeId = recording.value().nodeId;
  options.fps = config.fps;
  options.queueDepth = config.queueDepth;
  // The recording ends with the stream that reads it.
  options.onEnded = [weak = std::weak_ptr(session_), id = recording.value().id] {
    if (const auto session = weak.lock()) session->stopRecording(id);
  };
  auto stream = PipeWireCaptureStream::start(options, std::move(handlers));
  if (!stream.ok()) session_->stopRecording(recording.value().id);
  return stream;
}

}  // namespace quorvex::host
