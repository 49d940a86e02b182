// A whole remote session on this machine, measured from outside: the real relay, a real host
// daemon capturing its own Xvfb screen, and the real viewer screen drawing into a window on a
// second Xvfb, all on loopback.
//
//   ninja -C build session_loopback && build/bench/session_loopback [--seconds N] [--width W]
//       [--height H] [--file-mb N] [--no-file] [--scene bars|square] [--screenshot PNG]
//
// The host's screen changes every frame: with the "bars" scene coloured bars move across all of
// it, with "square" only a 32x32 square changes colour, and in both a frame counter is painted as
// a row of black and white blocks at its top left, the painting's time kept. The viewer reads the
// counter back from each decoded frame it draws, on the same machine clock, which gives the
// capture-to-display latency of each frame, the frames displayed and the freezes between them.
// The bytes on the wire are lo's transmit counter: run alone in a private network namespace
// (bench/session_network does) it counts this session's traffic only.
// CPU figures are per displayed frame: the host daemon's own, and the viewer's (this process
// without the thread that paints the host's screen); the two X servers are printed apart.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/session_loopback.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/xvfb_display.hpp"
#include "viewer/app/screens/session/remote_session_screen.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvex::testing::waitUntil;

struct Settings {
  int seconds = 10;
  int warmupSeconds = 2;
  int width = 1920;
  int height = 1080;
  int fileMegabytes = 100;
  int viewerWindowWidth = 1320;  // the viewer window's first size on a large screen
  int viewerWindowHeight = 840;
  bool sendFile = true;
  bool squareScene = false;  // only a small square changes, not the whole screen
  std::string screenshot;    // where the viewer window is saved at the end of the measurement
};

// The frame counter as the host's screen shows it: kCounterBits blocks in a row, then a
// white and a black guard block that tell a readable counter from a smeared one.
constexpr int kCounterBits = 16;
constexpr int kBlock = 24;

double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
    if (index == 15) break;
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Paints the host's screen 60 times a second from a thread and connection of its own.
class ScreenPainter {
 public:
  ScreenPainter(const std::string& displayName, int width, int height, bool square)
      : displayName_(displayName), width_(width), height_(height), square_(square) {}
  ~ScreenPainter() { stop(); }

  bool start() {
    display_ = XOpenDisplay(displayName_.c_str());
    if (display_ == nullptr) return false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }

  // When frame `counter` was painted, if it was.
  std::optional<Clock::time_point> paintedAt(std::uint32_t counter) {
    std::lock_guard lock(mutex_);
    const auto found = painted_.find(counter);
    if (found == painted_.end()) return std::nullopt;
    return found->second;
  }

  double cpuSeconds() const { return cpuSeconds_.load(); }

 private:
  void run() {
    const Window root = DefaultRootWindow(display_);
    GC gc = XCreateGC(display_, root, 0, nullptr);
    const auto period = std::chrono::microseconds(1'000'000 / 60);
    auto next = Clock::now();
    for (std::uint32_t frame = 0; running_; ++frame) {
      paint(root, gc, frame);
      XSync(display_, False);
      {
        std::lock_guard lock(mutex_);
        painted_[frame & 0xffff] = Clock::now();
      }
      cpuSeconds_ = threadCpuSeconds();
      next += period;
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display_, gc);
  }

  void fill(Window root, GC gc, unsigned long rgb, int x, int y, int w, int h) {
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, root, gc, x, y, unsigned(w), unsigned(h));
  }

  // Bars that move a little every frame over the whole screen, or a square of a new colour on a
  // still grey screen; then the counter.
  void paint(Window root, GC gc, std::uint32_t frame) {
    if (square_) {
      constexpr int kSquare = 32;
      if (frame == 0) fill(root, gc, 0x808080, 0, 0, width_, height_);
      const unsigned long rgb = ((97 * frame) & 0xff) << 16 | ((53 * frame) & 0xff) << 8 | ((29 * frame) & 0xff);
      fill(root, gc, rgb, width_ / 2 - kSquare / 2, height_ / 2 - kSquare / 2, kSquare, kSquare);
    } else {
      paintBars(root, gc, frame);
    }
    const std::uint32_t counter = frame & 0xffff;
    for (int bit = 0; bit < kCounterBits; ++bit) {
      fill(root, gc, (counter >> bit) & 1 ? 0xffffff : 0x000000, bit * kBlock, 0, kBlock, kBlock);
    }
    fill(root, gc, 0xffffff, kCounterBits * kBlock, 0, kBlock, kBlock);
    fill(root, gc, 0x000000, (kCounterBits + 1) * kBlock, 0, kBlock, kBlock);
  }

  void paintBars(Window root, GC gc, std::uint32_t frame) {
    constexpr int kBars = 24;
    const int barWidth = width_ / kBars + 1;
    for (int bar = 0; bar < kBars; ++bar) {
      const int x = (bar * barWidth + int(frame) * 7) % width_;
      const unsigned long rgb = ((37 * bar + 3 * frame) & 0xff) << 16 | ((91 * bar + 5 * frame) & 0xff) << 8 |
                                ((53 * bar + 11 * frame) & 0xff);
      fill(root, gc, rgb, x, 0, barWidth, height_);
      if (x + barWidth > width_) fill(root, gc, rgb, 0, 0, x + barWidth - width_, height_);
    }
  }

  std::string displayName_;
  int width_;
  int height_;
  bool square_;
  Display* display_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::uint32_t, Clock::time_point> painted_;
  std::atomic<double> cpuSeconds_{0};
};

// The counter in a decoded frame, or nothing when its blocks do not read cleanly.
std::optional<std::uint32_t> readCounter(const quorvex::webrtc::VideoReceiver::Frame& frame, int screenWidth) {
  const double scale = double(frame.width) / double(screenWidth);
  auto bright = [&](int block) -> std::optional<bool> {
    const int x = int((block * kBlock + kBlock / 2) * scale);
    const int y = int(kBlock / 2 * scale);
    if (x >= frame.width || y >= frame.height) return std::nullopt;
    const std::uint8_t* pixel = frame.pixel(x, y);
    const int level = (pixel[0] + pixel[1] + pixel[2]) / 3;
    if (level > 170) return true;
    if (level < 85) return false;
    return std::nullopt;
  };
  if (bright(kCounterBits) != true || bright(kCounterBits + 1) != false) return std::nullopt;
  std::uint32_t counter = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const auto on = bright(bit);
    if (!on) return std::nullopt;
    if (*on) counter |= 1u << bit;
  }
  return counter;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
  return values[index];
}

int fail(const std::string& why) {
  std::fprintf(stderr, "session_loopback: %s\n", why.c_str());
  return 1;
}

// The options, or a sentence saying which one is wrong.
std::optional<Settings> parse(int argc, char** argv, std::string* error) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--no-file") {
      settings.sendFile = false;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "unknown option or missing value: " + option;
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (option == "--screenshot") {
      settings.screenshot = value;
      continue;
    }
    if (option == "--scene") {
      if (value != "bars" && value != "square") {
        *error = "--scene is bars or square, not " + value;
        return std::nullopt;
      }
      settings.squareScene = value == "square";
      continue;
    }
    const int number = std::atoi(value.c_str());
    if (option == "--seconds") {
      settings.seconds = std::max(1, number);
    } else if (option == "--width") {
      settings.width = std::max(320, number);
    } else if (option == "--height") {
      settings.height = std::max(240, number);
    } else if (option == "--file-mb") {
      settings.fileMegabytes = std::max(1, number);
    } else {
      *error = "unknown option: " + option;
      return std::nullopt;
    }
  }
  return settings;
}

// Bytes sent on lo so far: in a private network namespace, this session's traffic only.
// /proc/net/dev is this process's namespace's; /sys/class/net is the namespace's that mounted it.
std::optional<std::uint64_t> loopbackBytesSent() {
  std::ifstream devices("/proc/net/dev");
  for (std::string line; std::getline(devices, line);) {
    std::replace(line.begin(), line.end(), ':', ' ');  // "lo:" may touch its first figure
    std::istringstream fields(line);
    std::string name;
    std::uint64_t value = 0;
    if (!(fields >> name) || name != "lo") continue;
    for (int index = 0; index <= 8 && fields >> value; ++index) {
      if (index == 8) return value;  // eight received figures, then the bytes sent
    }
  }
  return std::nullopt;
}

// A file of the given size from the viewer to the host, with the screen at rest.
void sendFile(quorvex::testing::SessionLoopback& system, quorvex::viewer::RemoteSessionViewModel& session,
              int megabytes, const std::vector<QString>& notices, const std::optional<QString>& leftWith) {
  quorvex::testing::TempDir files;
  const auto path = files / "payload.bin";
  {
    std::mt19937_64 generator(5);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (int written = 0; written < megabytes * 2; ++written) {  // 512 KiB a block
      for (auto& word : block) word = generator();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * sizeof(std::uint64_t)));
    }
  }
  const QString saved = QStringLiteral("✅ 전송 완료: ") +
                        QString::fromStdString((system.hostDownloadFolder() / "payload.bin").string());
  const double hostTransfer0 = cpuSecondsOf(system.hostDaemonPid());
  const double viewerTransfer0 = processCpuSeconds();
  QElapsedTimer transfer;
  transfer.start();
  session.transfers().sendFiles({QString::fromStdString(path.string())});
  const bool arrived = waitUntil(
      [&] { return leftWith || std::find(notices.begin(), notices.end(), saved) != notices.end(); }, 600s);
  const double transferSeconds = double(transfer.elapsed()) / 1000.0;
  const double hostTransferCpu = cpuSecondsOf(system.hostDaemonPid()) - hostTransfer0;
  const double viewerTransferCpu = processCpuSeconds() - viewerTransfer0;

  if (arrived && !leftWith) {
    std::printf("  file transfer               %.1f MB/s (%d MiB in %.2f s; CPU busy: host %.0f %%, viewer %.0f %%)\n",
                megabytes * 1.048576 / transferSeconds, megabytes, transferSeconds,
                100 * hostTransferCpu / transferSeconds, 100 * viewerTransferCpu / transferSeconds);
  } else {
    std::printf("  file transfer               did not complete: %s\n", leftWith.value_or("time out").toStdString().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string optionError;
  const auto parsed = parse(argc, argv, &optionError);
  if (!parsed) return fail(optionError);
  const Settings settings = *parsed;
  // The viewer draws into a real window on an X server of its own.
  quorvex::testing::XvfbDisplay viewerDisplay({settings.width, settings.height, 24});
  if (!viewerDisplay.started()) return fail("no Xvfb for the viewer: " + viewerDisplay.failure());
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication application(argc, argv);

  quorvex::testing::SessionLoopback::Options options;
  options.screenWidth = settings.width;
  options.screenHeight = settings.height;
  quorvex::testing::SessionLoopback system(options);
  if (auto failure = system.start()) return fail(*failure);

  ScreenPainter painter(system.hostDisplayName(), settings.width, settings.height, settings.squareScene);
  if (!painter.start()) return fail("cannot paint the host's screen");

  std::string failure;
  const auto approval = system.approveConnection(&failure);
  if (!approval) return fail(failure);
  QElapsedTimer sinceApproval;
  sinceApproval.start();

  quorvex::viewer::RemoteSessionScreen screen(system.viewer(), system.host(), *approval);
  auto& session = screen.session();
  std::optional<QString> leftWith;
  QObject::connect(&screen, &quorvex::viewer::RemoteSessionScreen::left, [&](const QString& m) { leftWith = m; });
  std::vector<QString> notices;
  QObject::connect(&session, &quorvex::viewer::RemoteSessionViewModel::toastRequested,
                   [&](const QString& text) { notices.push_back(text); });

  // What the viewer draws: the first frame's time, then each new counter's latency.
  std::optional<qint64> firstFrameMs;
  bool measuring = false;
  std::optional<std::uint32_t> lastCounter;
  Clock::time_point lastNewCounterAt;  // the window's start until a new counter is drawn
  double longestFreezeMs = 0;
  double frozenMs = 0;  // the sum of the freezes longer than kLongFreezeMs
  constexpr double kLongFreezeMs = 200;
  auto freezeUntil = [&](Clock::time_point now) {
    const double gapMs = std::chrono::duration<double, std::milli>(now - lastNewCounterAt).count();
    longestFreezeMs = std::max(longestFreezeMs, gapMs);
    if (gapMs > kLongFreezeMs) frozenMs += gapMs;
    lastNewCounterAt = now;
  };
  std::vector<double> latenciesMs;
  int displayed = 0;
  int unreadable = 0;
  QObject::connect(&screen.canvas(), &quorvex::viewer::RemoteCanvasWidget::framePainted,
                   [&](const std::shared_ptr<const quorvex::webrtc::VideoReceiver::Frame>& frame) {
                     const auto now = Clock::now();
                     if (!firstFrameMs) firstFrameMs = sinceApproval.elapsed();
                     if (!measuring) return;
                     const auto counter = readCounter(*frame, settings.width);
                     if (!counter) {
                       ++unreadable;
                       return;
                     }
                     if (counter == lastCounter) return;  // the same picture drawn again
                     lastCounter = counter;
                     ++displayed;
                     freezeUntil(now);
                     if (const auto painted = painter.paintedAt(*counter)) {
                       latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - *painted).count());
                     }
                   });
  screen.resize(settings.viewerWindowWidth, settings.viewerWindowHeight);
  screen.show();

  if (!waitUntil([&] { return session.pin().visible() || leftWith; }, 20s) || leftWith) {
    return fail("no PIN was asked: " + leftWith.value_or(session.connection().statusText()).toStdString());
  }
  for (char digit : options.pin) session.pin().tapDigit(digit - '0');
  if (!waitUntil([&] { return firstFrameMs.has_value() || leftWith; }, 20s) || leftWith) {
    return fail("no frame was drawn: " + leftWith.value_or(session.connection().statusText()).toStdString());
  }

  quorvex::testing::runEventsFor(std::chrono::seconds(settings.warmupSeconds));
  const double hostCpu0 = cpuSecondsOf(system.hostDaemonPid());
  const double hostX0 = cpuSecondsOf(system.hostDisplayPid());
  const double viewerX0 = cpuSecondsOf(viewerDisplay.pid());
  const double viewerCpu0 = processCpuSeconds() - painter.cpuSeconds();
  const auto wire0 = loopbackBytesSent();
  QElapsedTimer window;
  window.start();
  lastNewCounterAt = Clock::now();
  measuring = true;
  quorvex::testing::runEventsFor(std::chrono::seconds(settings.seconds));
  const double elapsed = double(window.elapsed()) / 1000.0;
  measuring = false;
  if (!settings.screenshot.empty() && !screen.grab().save(QString::fromStdString(settings.screenshot))) {
    std::fprintf(stderr, "session_loopback: could not save %s\n", settings.screenshot.c_str());
  }
  freezeUntil(Clock::now());  // a picture still frozen at the end counts too
  const auto wire1 = loopbackBytesSent();
  const double hostCpu = cpuSecondsOf(system.hostDaemonPid()) - hostCpu0;
  const double hostX = cpuSecondsOf(system.hostDisplayPid()) - hostX0;
  const double viewerX = cpuSecondsOf(viewerDisplay.pid()) - viewerX0;
  const double viewerCpu = processCpuSeconds() - painter.cpuSeconds() - viewerCpu0;
  painter.stop();
  if (leftWith) return fail("the session ended: " + leftWith->toStdString());

  const double frames = std::max(1, displayed);
  std::printf("session_loopback: %dx%d host screen, %s, viewer window %dx%d, %d s measured\n", settings.width,
              settings.height,
              settings.squareScene ? "a 32x32 square changing colour every frame (and the frame counter's blocks)"
                                   : "bars moving over all of it every frame",
              settings.viewerWindowWidth, settings.viewerWindowHeight, settings.seconds);
  std::printf("  frames displayed            %.1f fps (%d frames, %d unreadable draws)\n", displayed / elapsed,
              displayed, unreadable);
  std::printf("  capture->display latency    p50 %.1f ms, p95 %.1f ms, p99 %.1f ms (%zu frames)\n",
              percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.95), percentile(latenciesMs, 0.99),
              latenciesMs.size());
  std::printf("  freezes                     longest %.0f ms, %.0f ms in all over %.0f ms (gaps between new counters "
              "drawn, the window's edges included)\n",
              longestFreezeMs, frozenMs, kLongFreezeMs);
  if (wire0 && wire1) {
    std::printf("  on the wire                 %.2f Mbit/s (all of lo's traffic, both ways)\n",
                double(*wire1 - *wire0) * 8 / elapsed / 1e6);
  } else {
    std::printf("  on the wire                 unknown: lo is not in /proc/net/dev\n");
  }
  std::printf("  host CPU per frame          %.2f ms (QuorvexHost daemon)\n", hostCpu * 1000 / frames);
  std::printf("  viewer CPU per frame        %.2f ms (receiving, decoding and drawing)\n", viewerCpu * 1000 / frames);
  std::printf("  X servers per frame         host %.2f ms (painting and capture), viewer %.2f ms (display)\n",
              hostX * 1000 / frames, viewerX * 1000 / frames);
  std::printf("  approval -> first frame     %lld ms (offer, answer, ICE, PIN proof, capture start)\n",
              static_cast<long long>(firstFrameMs.value_or(-1)));
  std::fflush(stdout);
  if (settings.sendFile) sendFile(system, session, settings.fileMegabytes, notices, leftWith);
  session.hangupAndPop();
  return 0;
}
