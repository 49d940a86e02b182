// The capture backends alone, side by side on the same scenes: X11 (MIT-SHM + XDamage on a
// 1920×1080 Xvfb) and GNOME Wayland (Mutter's screen cast of a 1920×1080 headless mutter, read
// from PipeWire). Each delivers I420 frames, converted where the picture changed, to a sink that
// only counts them: the figures are what capture and conversion cost this process, before the
// encoder. The display server's own CPU is shown beside them.
//
//   capture_backend_bench --backend x11|gnome --scene idle|small|full [--seconds N] [--warmup N]
//
// Scenes: idle (nothing changes), small (a 64×64 square changes 30 times a second), full (every
// pixel changes 60 times a second). X11 is animated by host_video_bench --animate-only, GNOME by
// the test suite's Wayland probe window. Prints one line of name=value figures.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/platform/mutter_screen_capture_service.hpp"
#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"
#include "tests/fixtures/xvfb_display.hpp"

namespace {

using namespace quorvex;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Another process's user + system CPU seconds, from /proc.
double otherCpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::atof(field.c_str());
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// Runs the event loop (sleeping while nothing happens) for the span.
void runFor(std::chrono::duration<double> span) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  std::string backend, scene = "idle";
  double seconds = 10, warmup = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--backend") backend = argv[i + 1];
    else if (option == "--scene") scene = argv[i + 1];
    else if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (option == "--warmup") warmup = std::atof(argv[i + 1]);
  }
  if ((backend != "x11" && backend != "gnome") || (scene != "idle" && scene != "small" && scene != "full")) {
    std::fprintf(stderr, "usage: %s --backend x11|gnome --scene idle|small|full [--seconds N] [--warmup N]\n", argv[0]);
    return 2;
  }

  // The X server and its animator start before any thread of ours exists.
  std::unique_ptr<testing::XvfbDisplay> xvfb;
  pid_t animator = -1;
  if (backend == "x11") {
    xvfb = std::make_unique<testing::XvfbDisplay>(testing::XvfbDisplay::Options{kWidth, kHeight, 24});
    if (!xvfb->started()) {
      std::fprintf(stderr, "Xvfb: %s\n", xvfb->failure().c_str());
      return 1;
    }
    animator = fork();
    if (animator == 0) {
      execl(QUORVEX_HOST_VIDEO_BENCH_EXE, QUORVEX_HOST_VIDEO_BENCH_EXE, "--animate-only", scene.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  QCoreApplication application(argc, argv);
  std::unique_ptr<testing::HeadlessGnomeSession> gnome;
  std::unique_ptr<testing::WaylandProbeClient> probe;
  std::shared_ptr<host::MutterRemoteDesktopSession> session;
  std::unique_ptr<host::ScreenCaptureService> service;
  pid_t server = -1;
  if (backend == "gnome") {
    gnome = std::make_unique<testing::HeadlessGnomeSession>(testing::HeadlessGnomeSession::Options{kWidth, kHeight});
    if (!gnome->started()) {
      std::fprintf(stderr, "GNOME desktop: %s\n", gnome->failure().c_str());
      return 1;
    }
    probe = std::make_unique<testing::WaylandProbeClient>(*gnome);
    if (!probe->waitUntilReady()) {
      std::fprintf(stderr, "probe window: %s\n", probe->output().c_str());
      return 1;
    }
    auto connected = host::MutterRemoteDesktopSession::connect(gnome->busAddress());
    if (!connected.ok()) {
      std::fprintf(stderr, "%s\n", connected.error().description.c_str());
      return 1;
    }
    session = connected.value();
    service = std::make_unique<host::MutterScreenCaptureService>(session);
    server = gnome->mutterPid();
  } else {
    service = std::make_unique<host::X11ScreenCaptureService>(xvfb->name());
    server = xvfb->pid();
  }

  std::atomic<long long> frames{0};
  std::atomic<long long> changedPixels{0};
  host::CaptureStreamConfig config;
  config.displayID = service->mainDisplayID();
  config.sourceRect = {0, 0, kWidth, kHeight};
  config.width = kWidth;
  config.height = kHeight;
  config.fps = 60;
  config.showsCursor = false;
  auto stream = service->startStream(config, {[&](const webrtc::VideoFrame& frame) {
                                                ++frames;
                                                if (!frame.changed) return;
                                                long long area = 0;
                                                for (const webrtc::FrameRect& rect : *frame.changed) area += rect.area();
                                                changedPixels += area;
                                              },
                                              nullptr, nullptr});
  if (!stream.ok()) {
    std::fprintf(stderr, "capture: %s\n", stream.error().description.c_str());
    return 1;
  }
  if (probe && scene != "idle") probe->animate(scene);

  runFor(std::chrono::duration<double>(warmup));
  const auto startedAt = Clock::now();
  const double cpuBefore = processCpuSeconds();
  const double serverBefore = otherCpuSeconds(server);
  const long long framesBefore = frames;
  const long long pixelsBefore = changedPixels;
  runFor(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - startedAt).count();
  const double cpu = processCpuSeconds() - cpuBefore;
  const double serverCpu = otherCpuSeconds(server) - serverBefore;
  const long long counted = frames - framesBefore;
  const long long pixels = changedPixels - pixelsBefore;
  stream.value()->stop();

  std::printf("backend=%s scene=%s fps=%.2f cpu_percent=%.2f cpu_ms_per_frame=%.3f changed_pixels_per_frame=%.0f "
              "server_cpu_percent=%.2f\n",
              backend.c_str(), scene.c_str(), counted / wall, cpu * 100 / wall, counted > 0 ? cpu * 1000 / counted : 0.0,
              counted > 0 ? double(pixels) / counted : 0.0, serverCpu * 100 / wall);
  if (animator > 0) {
    kill(animator, SIGTERM);
    waitpid(animator, nullptr, 0);
  }
  return 0;
}
