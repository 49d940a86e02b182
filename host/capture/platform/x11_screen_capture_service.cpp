#include "x11_screen_capture_service.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/capture/platform/x11_error_trap.hpp"

namespace quorvex::host {
namespace {

constexpr std::string_view kDomain = "X11ScreenCapture";
// This many failed reads in a row end the stream (the monitor or the server went away).
constexpr int kFailedReadsBeforeStop = 30;

Error captureError(int code, std::string description) { return Error{std::string(kDomain), code, std::move(description)}; }

struct DisplayCloser {
  void operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
  }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

DisplayConnection openDisplay(const std::optional<std::string>& name) {
  installX11ErrorTrap();
  return DisplayConnection(XOpenDisplay(name ? name->c_str() : nullptr));
}

struct Monitors {
  std::vector<CaptureDisplay> displays;
  std::uint32_t mainID = X11ScreenCaptureService::kWholeScreenDisplayID;
};

Monitors readMonitors(Display* display) {
  Monitors result;
  const Window root = DefaultRootWindow(display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i) {
      const auto& monitor = monitors[i];
      result.displays.push_back({static_cast<std::uint32_t>(monitor.name),
                                 {double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)}});
    }
    const auto primary = std::find_if(monitors, monitors + count, [](const XRRMonitorInfo& m) { return m.primary; });
    if (count > 0) result.mainID = static_cast<std::uint32_t>(primary != monitors + count ? primary->name : monitors[0].name);
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  }
  if (result.displays.empty()) {
    const int screen = DefaultScreen(display);
    result.displays.push_back({X11ScreenCaptureService::kWholeScreenDisplayID,
                               {0, 0, double(DisplayWidth(display, screen)), double(DisplayHeight(display, screen))}});
    result.mainID = X11ScreenCaptureService::kWholeScreenDisplayID;
  }
  return result;
}

// One shared-memory image. Frames hold it through shared_ptr, so it outlives the stream while
// a sink still has a frame; the server side detaches when the stream's connection closes.
struct ShmBuffer {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  std::atomic<bool> inUse{false};

  ~ShmBuffer() {
    if (image != nullptr) {
      // Neither the shared memory nor the segment record belong to the XImage.
      image->data = nullptr;
      image->obdata = nullptr;
      XDestroyImage(image);
    }
    if (segment.shmaddr != nullptr) shmdt(segment.shmaddr);
  }
};

// Draws the ARGB (premultiplied) cursor image into a BGRX frame whose top-left is at origin.
void drawCursor(XFixesCursorImage* cursor, XImage* frame, int originX, int originY) {
  const int left = cursor->x - cursor->xhot - originX;
  const int top = cursor->y - cursor->yhot - originY;
  for (int row = std::max(0, -top); row < cursor->height && top + row < frame->height; ++row) {
    auto* target = reinterpret_cast<std::uint8_t*>(frame->data) + static_cast<std::ptrdiff_t>(top + row) * frame->bytes_per_line;
    for (int column = std::max(0, -left); column < cursor->width && left + column < frame->width; ++column) {
      const auto argb = static_cast<std::uint32_t>(cursor->pixels[row * cursor->width + column]);
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      std::uint8_t* pixel = target + static_cast<std::ptrdiff_t>(left + column) * 4;
      const std::uint32_t inverse = 255 - alpha;
      pixel[0] = static_cast<std::uint8_t>((argb & 0xFF) + pixel[0] * inverse / 255);
      pixel[1] = static_cast<std::uint8_t>(((argb >> 8) & 0xFF) + pixel[1] * inverse / 255);
      pixel[2] = static_cast<std::uint8_t>(((argb >> 16) & 0xFF) + pixel[2] * inverse / 255);
    }
  }
}

class X11CaptureStream final : public CaptureStream {
 public:
  X11CaptureStream(DisplayConnection display, const CaptureStreamConfig& config, CaptureStreamHandlers handlers,
                   int x, int y, int width, int height, std::vector<std::shared_ptr<ShmBuffer>> buffers,
                   bool hasXFixes)
      : display_(std::move(display)), config_(config), handlers_(std::move(handlers)), x_(x), y_(y),
        width_(width), height_(height), buffers_(std::move(buffers)), hasXFixes_(hasXFixes) {
    thread_ = std::thread([this] { run(); });
  }

  ~X11CaptureStream() override { stop(); }

  void stop() override {
    stopping_ = true;
    if (!thread_.joinable()) return;
    // The last owner may let go from inside a frame callback, on the capture thread itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / std::max(config_.fps, 1));
    auto next = Clock::now();
    int failedReads = 0;
    std::size_t nextBuffer = 0;
    while (!stopping_) {
      std::this_thread::sleep_until(next);
      next += period;
      const auto now = Clock::now();
      if (next < now) next = now;  // fell behind: skip rather than burst
      if (stopping_) break;

      // A buffer that no sink still holds; with all of them held, this frame is skipped.
      std::shared_ptr<ShmBuffer> buffer;
      for (std::size_t i = 0; i < buffers_.size(); ++i) {
        auto& candidate = buffers_[(nextBuffer + i) % buffers_.size()];
        bool expected = false;
        if (candidate->inUse.compare_exchange_strong(expected, true)) {
          buffer = candidate;
          nextBuffer = (nextBuffer + i + 1) % buffers_.size();
          break;
        }
      }
      if (!buffer) continue;

      if (!XShmGetImage(display_.get(), DefaultRootWindow(display_.get()), buffer->image, x_, y_, AllPlanes)) {
        buffer->inUse = false;
        if (++failedReads >= kFailedReadsBeforeStop) {
          if (handlers_.onStoppedWithError) handlers_.onStoppedWithError("X 화면을 읽을 수 없습니다 (MIT-SHM).");
          return;
        }
        continue;
      }
      failedReads = 0;
      if (config_.showsCursor && hasXFixes_) {
        if (XFixesCursorImage* cursor = XFixesGetCursorImage(display_.get())) {
          drawCursor(cursor, buffer->image, x_, y_);
          XFree(cursor);
        }
      }

      CaptureFrame frame;
      frame.pixels = std::shared_ptr<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer->image->data),
                                                         [buffer](const std::uint8_t*) { buffer->inUse = false; });
      frame.width = width_;
      frame.height = height_;
      frame.bytesPerRow = buffer->image->bytes_per_line;
      frame.format = CapturePixelFormat::bgrx8888;
      frame.timestampNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
      if (handlers_.onFrame) handlers_.onFrame(frame);
    }
  }

  DisplayConnection display_;
  const CaptureStreamConfig config_;
  const CaptureStreamHandlers handlers_;
  const int x_, y_, width_, height_;
  std::vector<std::shared_ptr<ShmBuffer>> buffers_;
  const bool hasXFixes_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

X11ScreenCaptureService::X11ScreenCaptureService(std::optional<std::string> displayName)
    : displayName_(std::move(displayName)) {}

Result<std::vector<CaptureDisplay>> X11ScreenCaptureService::listDisplays() {
  auto display = openDisplay(displayName_);
  if (!display) return captureError(1, "X 디스플레이를 열 수 없습니다.");
  return readMonitors(display.get()).displays;
}

std::uint32_t X11ScreenCaptureService::mainDisplayID() {
  auto display = openDisplay(displayName_);
  if (!display) return kWholeScreenDisplayID;
  return readMonitors(display.get()).mainID;
}

Result<std::unique_ptr<CaptureStream>> X11ScreenCaptureService::startStream(const CaptureStreamConfig& config,
                                                                             CaptureStreamHandlers handlers) {
  auto display = openDisplay(displayName_);
  if (!display) return captureError(1, "X 디스플레이를 열 수 없습니다.");
  Display* connection = display.get();
  if (!XShmQueryExtension(connection)) return captureError(2, "X 서버에 MIT-SHM 확장이 없습니다.");

  const int screen = DefaultScreen(connection);
  // Only the part of the display that lies on the screen can be read.
  const int x = std::clamp(static_cast<int>(config.sourceRect.x), 0, DisplayWidth(connection, screen));
  const int y = std::clamp(static_cast<int>(config.sourceRect.y), 0, DisplayHeight(connection, screen));
  const int width = std::min(static_cast<int>(config.sourceRect.width), DisplayWidth(connection, screen) - x);
  const int height = std::min(static_cast<int>(config.sourceRect.height), DisplayHeight(connection, screen) - y);
  if (width <= 0 || height <= 0) return captureError(3, "캡처할 모니터가 화면 밖에 있습니다.");

  Visual* visual = DefaultVisual(connection, screen);
  const int depth = DefaultDepth(connection, screen);
  std::vector<std::shared_ptr<ShmBuffer>> buffers;
  for (int i = 0; i < std::max(config.queueDepth, 1); ++i) {
    auto buffer = std::make_shared<ShmBuffer>();
    buffer->image = XShmCreateImage(connection, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                    &buffer->segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (buffer->image == nullptr) return captureError(4, "공유 메모리 이미지를 만들 수 없습니다.");
    if (buffer->image->bits_per_pixel != 32) return captureError(5, "지원하지 않는 화면 픽셀 형식입니다.");
    const auto bytes = static_cast<std::size_t>(buffer->image->bytes_per_line) * static_cast<std::size_t>(height);
    buffer->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (buffer->segment.shmid < 0) return captureError(6, "공유 메모리를 만들 수 없습니다.");
    buffer->segment.shmaddr = buffer->image->data = static_cast<char*>(shmat(buffer->segment.shmid, nullptr, 0));
    if (buffer->segment.shmaddr == reinterpret_cast<char*>(-1)) {
      buffer->segment.shmaddr = nullptr;
      buffer->image->data = nullptr;
      shmctl(buffer->segment.shmid, IPC_RMID, nullptr);
      return captureError(6, "공유 메모리를 만들 수 없습니다.");
    }
    buffer->segment.readOnly = False;
    const Status attached = XShmAttach(connection, &buffer->segment);
    XSync(connection, False);
    // Marked for removal at once: the segment disappears when the last user detaches.
    shmctl(buffer->segment.shmid, IPC_RMID, nullptr);
    if (!attached) return captureError(7, "X 서버가 공유 메모리에 연결하지 못했습니다.");
    buffers.push_back(std::move(buffer));
  }

  int fixesEvent = 0, fixesError = 0;
  const bool hasXFixes = XFixesQueryExtension(connection, &fixesEvent, &fixesError);
  return std::unique_ptr<CaptureStream>(std::make_unique<X11CaptureStream>(
      std::move(display), config, std::move(handlers), x, y, width, height, std::move(buffers), hasXFixes));
}

}  // namespace quorvex::host
