#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/capture_frame_sink.hpp"
#include "host/capture/host_display_geometry.hpp"
#include "host/capture/screen_capture_permission.hpp"
#include "host/capture/screen_capture_service.hpp"

namespace quorvex::host {

// Streams one display into the session's frame sink: picks the display, works out the capture
// size, runs the capture stream, and forwards frames only while capture is active and the PIN
// has unlocked them. Rebuilds run on their own threads, one at a time, so that only one
// stream ever feeds the sink.
class ScreenCaptureEngine : public std::enable_shared_from_this<ScreenCaptureEngine> {
 public:
  static constexpr int kDefaultFps = 60;
  static constexpr double kDefaultMaxSide = 2560.0;
  static constexpr int kQueueDepth = 3;
  static constexpr std::string_view kPermissionMissingText =
      "⚠️ 화면 기록 권한이 필요합니다: X 디스플레이를 열어 화면을 읽을 수 없습니다.";
  static constexpr std::string_view kPrepareErrorPrefix = "화면 공유 준비 오류: ";
  static constexpr std::string_view kNoDisplayText = "캡처 가능한 모니터를 찾지 못했습니다.";
  static constexpr std::string_view kStreamStoppedPrefix = "화면 캡처 스트림 중단: ";
  static constexpr std::string_view kRestartGaveUpText =
      "화면 캡처를 다시 시작하지 못했습니다. 화면 설정을 바꾸거나 다시 접속해 주세요.";
  // A stream that stops by itself is rebuilt after these pauses, one per attempt, until a frame
  // gets through again; then the engine gives up until the next start or change.
  static constexpr int kRestartDelaysMs[] = {200, 400, 800, 1600, 3200};

  static std::shared_ptr<ScreenCaptureEngine> create(std::shared_ptr<CaptureFrameSink> sink,
                                                     std::unique_ptr<ScreenCaptureService> service,
                                                     std::shared_ptr<const ScreenCapturePermission> permission);
  ~ScreenCaptureEngine();
  ScreenCaptureEngine(const ScreenCaptureEngine&) = delete;
  ScreenCaptureEngine& operator=(const ScreenCaptureEngine&) = delete;

  // Both return at once; the stream is (re)built on another thread.
  void start(int fps, double maxSide, bool showsCursor, std::optional<std::uint32_t> preferredDisplayID);
  // Absent arguments keep their setting; preferredDisplayID present-but-empty means the main display.
  void reconfigure(std::optional<int> fps, std::optional<double> maxSide, std::optional<bool> showsCursor,
                   std::optional<std::optional<std::uint32_t>> preferredDisplayID);
  void setUnlocked(bool unlocked);
  void stop();

  HostDisplayGeometry currentGeometry() const;
  bool isActive() const;
  int fps() const;
  double maxSide() const;
  bool showsCursor() const;
  std::optional<std::uint32_t> preferredDisplayID() const;

  // Called on the rebuild thread (or the stream's thread for a stopped stream).
  void setOnLog(std::function<void(const std::string&)> onLog);
  void setOnGeometryChanged(std::function<void(const HostDisplayGeometry&)> onGeometryChanged);

  // Blocks until every rebuild and stream stop launched so far has finished.
  void waitUntilIdle();

  static int clampFps(int fps);
  static double clampMaxSide(double maxSide);
  // The preferred display, else the main display, else the first; nothing for an empty list.
  static std::optional<CaptureDisplay> chooseDisplay(const std::vector<CaptureDisplay>& displays,
                                                     std::optional<std::uint32_t> preferredDisplayID,
                                                     const std::function<std::uint32_t()>& mainDisplayID);
  static HostDisplayGeometry computeGeometry(const CaptureDisplay& display, std::optional<DisplayMode> mode,
                                             double maxSide);

 private:
  ScreenCaptureEngine(std::shared_ptr<CaptureFrameSink> sink, std::unique_ptr<ScreenCaptureService> service,
                      std::shared_ptr<const ScreenCapturePermission> permission);

  void launch(std::function<void(ScreenCaptureEngine&)> task);
  // True once a new stream runs.
  bool rebuildStream();
  // The stream `streamId` stopped for `stoppedReason`, or (streamId 0) a rebuild meant to
  // replace a stream failed.
  void restartAfterFailure(std::uint64_t streamId, const std::string& stoppedReason);
  void restartForLayout(std::uint64_t streamId);
  void forwardFrame(const webrtc::VideoFrame& frame);
  void report(const std::string& text);

  const std::shared_ptr<CaptureFrameSink> sink_;
  const std::unique_ptr<ScreenCaptureService> service_;
  const std::shared_ptr<const ScreenCapturePermission> permission_;

  mutable std::mutex lock_;
  std::unique_ptr<CaptureStream> stream_;
  std::uint64_t streamId_ = 0;  // of stream_; 0 when none
  std::uint64_t lastStreamId_ = 0;
  int restartAttempts_ = 0;     // since the last frame that got through
  std::condition_variable stopped_;  // wakes a restart waiting out its pause
  bool isActive_ = false;
  int fps_ = kDefaultFps;
  double maxSide_ = kDefaultMaxSide;
  bool showsCursor_ = true;
  std::optional<std::uint32_t> preferredDisplayID_;
  bool framesUnlocked_ = false;
  HostDisplayGeometry currentGeometry_;
  std::function<void(const std::string&)> onLog_;
  std::function<void(const HostDisplayGeometry&)> onGeometryChanged_;

  // Serialises rebuilds; never taken together with lock_ held.
  std::mutex rebuildLock_;
  std::mutex pendingLock_;
  std::condition_variable pendingDone_;
  int pendingTasks_ = 0;
};

}  // namespace quorvex::host
