// The host's video path end to end, on a real WebRTC connection: ScreenCaptureEngine → the
// session's VideoSender → webrtcbin, with a viewer peer (receiving and decoding) in a child
// process, so the figures are the host's own. A second child animates the screen:
//
//   idle   nothing changes
//   small  one 64×64 square changes 30 times a second
//   dot    one 32×32 square changes 60 times a second (what a small change costs on the wire)
//   full   every pixel changes 60 times a second (a moving pattern)
//
//   host_video_bench --scene idle|small|dot|full [--seconds N] [--warmup N] [--start cold|warm]
//   (uses $DISPLAY; "cold" skips the warm-up the agent does when it goes online)
//   host_video_bench --animate-only idle|small|dot|full  (only the animation, until killed)
//
// Prints one line: scene, host CPU % of one core, encoded frames per second, encoded bit rate, host CPU ms per
// encoded frame, and the frames the viewer decoded.

#include <gst/gst.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/webrtc/peer_connection.hpp"
#include "common/webrtc/webrtc_warm_up.hpp"
#include "host/capture/platform/x11_screen_capture_permission.hpp"
#include "host/capture/platform/x11_screen_capture_service.hpp"
#include "host/capture/screen_capture_engine.hpp"
#include "host/session/video_track_sink.hpp"
#include "tests/common/webrtc/test_loop.hpp"

namespace {

using namespace quorvex;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The owner loop of one process: tasks from any thread run on the main thread, in order.
using Loop = webrtc::testing::TestLoop;

// Length-framed messages between the two peers: "kind\n" then "bytes\n" then the payload.
struct Message {
  std::string kind;
  std::string body;
};

void sendMessage(int fd, const Message& message) {
  const std::string frame = message.kind + "\n" + std::to_string(message.body.size()) + "\n" + message.body;
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = write(fd, frame.data() + sent, frame.size() - sent);
    if (n <= 0) return;
    sent += std::size_t(n);
  }
}

// Reads messages on a thread of its own and hands each to the loop.
void readMessages(int fd, webrtc::Post post, std::function<void(Message)> handle) {
  std::thread([fd, post, handle] {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) {
        post([handle] { handle({"closed", ""}); });
        return;
      }
      buffer.append(chunk, std::size_t(n));
      for (;;) {
        const auto kindEnd = buffer.find('\n');
        if (kindEnd == std::string::npos) break;
        const auto sizeEnd = buffer.find('\n', kindEnd + 1);
        if (sizeEnd == std::string::npos) break;
        const std::size_t size = std::stoul(buffer.substr(kindEnd + 1, sizeEnd - kindEnd - 1));
        if (buffer.size() < sizeEnd + 1 + size) break;
        Message message{buffer.substr(0, kindEnd), buffer.substr(sizeEnd + 1, size)};
        buffer.erase(0, sizeEnd + 1 + size);
        post([handle, message = std::move(message)] { handle(message); });
      }
    }
  }).detach();
}

void sendCandidate(int fd, const webrtc::IceCandidate& candidate) {
  sendMessage(fd, {"candidate", std::to_string(candidate.sdpMLineIndex) + " " + candidate.candidate});
}

void addCandidate(webrtc::PeerConnection& connection, const std::string& body) {
  const auto space = body.find(' ');
  connection.addRemoteCandidate({body.substr(space + 1), std::nullopt, std::stoi(body.substr(0, space))});
}

// The viewer: offers, receives and decodes; reports its decoded frames when asked.
// No ICE servers: both peers are on this machine.
webrtc::PeerConnectionConfig configWith(webrtc::Post post) {
  webrtc::PeerConnectionConfig config;
  config.post = std::move(post);
  return config;
}

int runViewer(int fd) {
  static Loop loop;  // the reader thread may post after this returns
  auto connection = webrtc::PeerConnection::create(configWith(loop.post()));
  if (!connection) return 1;
  auto receiver = connection->addVideoReceiver();
  auto channel = connection->createDataChannel("control");
  std::uint64_t decoded = 0;
  receiver->onFrame = [&] { ++decoded; };
  connection->onLocalCandidate = [fd](const webrtc::IceCandidate& candidate) { sendCandidate(fd, candidate); };
  bool done = false;
  readMessages(fd, loop.post(), [&](Message message) {
    if (message.kind == "answer") {
      connection->setRemoteDescription("answer", message.body, [](Result<Done>) {});
    } else if (message.kind == "candidate") {
      addCandidate(*connection, message.body);
    } else if (message.kind == "count") {
      sendMessage(fd, {"decoded", std::to_string(decoded)});
    } else {
      done = true;
    }
  });
  connection->createOffer([&](Result<std::string> offer) {
    if (!offer) return;
    connection->setLocalDescription("offer", offer.value(), [&, sdp = offer.value()](Result<Done> set) {
      if (set) sendMessage(fd, {"offer", sdp});
    });
  });
  loop.runUntil([&] { return done; }, 10min);
  connection->close();
  return 0;
}

// Animates the screen until killed.
int runAnimator(const std::string& scene) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  GC gc = XCreateGC(display, root, 0, nullptr);
  XSetForeground(display, gc, 0x202830);
  XFillRectangle(display, root, gc, 0, 0, unsigned(width), unsigned(height));
  XSync(display, False);
  if (scene == "idle") {
    pause();
    return 0;
  }
  const bool full = scene == "full";
  const int side = scene == "dot" ? 32 : 64;
  const auto period = scene == "small" ? 33'333us : 16'667us;
  // A pattern twice as wide as the screen, shown at a moving offset: every pixel changes. Put
  // through shared memory, so the animation itself keeps up with 60 frames a second.
  XImage* pattern = nullptr;
  XShmSegmentInfo segment{};
  if (full) {
    pattern = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, nullptr, &segment,
                              unsigned(width * 2), unsigned(height));
    segment.shmid = shmget(IPC_PRIVATE, std::size_t(pattern->bytes_per_line) * height, IPC_CREAT | 0600);
    segment.shmaddr = pattern->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(pattern->data + std::size_t(y) * pattern->bytes_per_line);
      for (int x = 0; x < width * 2; ++x) {
        row[x] = std::uint32_t(((x * 3 + y) & 0xFF) | (((x ^ y) & 0xFF) << 8) | (((x + y * 2) & 0xFF) << 16));
      }
    }
  }
  auto next = Clock::now();
  for (int step = 0;; ++step) {
    if (full) {
      XShmPutImage(display, root, gc, pattern, (step * 8) % width, 0, 0, 0, unsigned(width), unsigned(height), False);
    } else {
      XSetForeground(display, gc, step % 2 ? 0xE0E0E0 : 0x3050A0);
      XFillRectangle(display, root, gc, width / 2, height / 2, unsigned(side), unsigned(side));
    }
    XSync(display, False);
    next += period;
    std::this_thread::sleep_until(next);
  }
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of each of this process's threads, by thread name (threads of one name summed).
std::map<std::string, double> cpuSecondsByThread() {
  std::map<std::string, double> result;
  const double ticks = double(sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; rest >> field; ++index) {  // fields 14 and 15: user and system ticks
      if (index == 14) utime = std::stoull(field);
      if (index == 15) { stime = std::stoull(field); break; }
    }
    result[text.substr(open + 1, close - open - 1)] += double(utime + stime) / ticks;
  }
  return result;
}

int runHost(int fd, const std::string& scene, double seconds, double warmup, bool cold) {
  static Loop loop;  // the reader thread may post after this returns
  // As the agent does when it goes online, before any viewer asks.
  if (!cold) webrtc::warmUp();
  const auto sessionStart = Clock::now();
  auto connection = webrtc::PeerConnection::create(configWith(loop.post()));
  if (!connection) return 1;
  auto sender = connection->addVideoSender(webrtc::VideoSenderConfig{});
  auto engine = host::ScreenCaptureEngine::create(std::make_shared<host::VideoTrackSink>(sender),
                                                  std::make_unique<host::X11ScreenCaptureService>(),
                                                  std::make_shared<host::X11ScreenCapturePermission>());
  bool connected = false;
  std::optional<std::uint64_t> decoded;
  connection->onLocalCandidate = [fd](const webrtc::IceCandidate& candidate) { sendCandidate(fd, candidate); };
  connection->onIceConnectionState = [&](webrtc::IceConnectionState state) {
    connected = connected || state == webrtc::IceConnectionState::Connected ||
                state == webrtc::IceConnectionState::Completed;
  };
  connection->onError = [](const Error& error) { std::fprintf(stderr, "pipeline error: %s\n", error.description.c_str()); };
  readMessages(fd, loop.post(), [&](Message message) {
    if (message.kind == "offer") {
      connection->setRemoteDescription("offer", message.body, [&](Result<Done> set) {
        if (!set) return;
        connection->createAnswer([&](Result<std::string> answer) {
          if (!answer) return;
          connection->setLocalDescription("answer", answer.value(), [fd, sdp = answer.value()](Result<Done> set) {
            if (set) sendMessage(fd, {"answer", sdp});
          });
        });
      });
    } else if (message.kind == "candidate") {
      addCandidate(*connection, message.body);
    } else if (message.kind == "decoded") {
      decoded = std::stoull(message.body);
    }
  });
  if (!loop.runUntil([&] { return connected; }, 20s)) {
    std::fprintf(stderr, "the peers did not connect\n");
    return 1;
  }
  const double connectMs = std::chrono::duration<double, std::milli>(Clock::now() - sessionStart).count();
  engine->start(60, host::ScreenCaptureEngine::kDefaultMaxSide, true, std::nullopt);
  engine->setUnlocked(true);
  for (const auto deadline = Clock::now() + 10s; sender->encodedFrames() == 0 && Clock::now() < deadline;) {
    loop.runUntil([] { return false; }, 2ms);  // the encoder reports on its own thread
  }
  const double firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - sessionStart).count();

  loop.runUntil([] { return false; }, std::chrono::milliseconds(long(warmup * 1000)));
  const auto startWall = Clock::now();
  const double startCpu = cpuSeconds();
  const auto startThreads = cpuSecondsByThread();
  const auto startFrames = sender->encodedFrames();
  const auto startBytes = sender->encodedBytes();
  loop.runUntil([] { return false; }, std::chrono::milliseconds(long(seconds * 1000)));
  const double elapsed = std::chrono::duration<double>(Clock::now() - startWall).count();
  const double cpu = cpuSeconds() - startCpu;
  auto threads = cpuSecondsByThread();
  for (const auto& [name, before] : startThreads) threads[name] -= before;
  const auto frames = sender->encodedFrames() - startFrames;
  const auto bytes = sender->encodedBytes() - startBytes;
  sendMessage(fd, {"count", ""});
  loop.runUntil([&] { return decoded.has_value(); }, 5s);
  const auto geometry = engine->currentGeometry();
  engine->stop();
  engine->waitUntilIdle();
  sendMessage(fd, {"quit", ""});
  connection->close();

  std::printf("first_session %s: offer to ICE connected %.0f ms, to first encoded frame %.0f ms\n",
              cold ? "cold" : "warmed", connectMs, firstFrameMs);
  std::printf("scene=%s size=%dx%d seconds=%.1f cpu_percent=%.2f encoded_fps=%.2f encoded_mbps=%.3f "
              "cpu_ms_per_frame=%.3f viewer_decoded=%llu key_frames=%llu\n",
              scene.c_str(), geometry.captureWidth, geometry.captureHeight, elapsed, cpu * 100.0 / elapsed,
              double(frames) / elapsed, double(bytes) * 8 / elapsed / 1e6,
              frames > 0 ? cpu * 1000.0 / double(frames) : 0.0,
              static_cast<unsigned long long>(decoded.value_or(0)),
              static_cast<unsigned long long>(sender->encodedKeyFrames()));
  // Where the time goes: the busiest threads, in CPU ms per encoded frame.
  std::vector<std::pair<double, std::string>> busiest;
  for (const auto& [name, seconds] : threads) busiest.emplace_back(seconds, name);
  std::sort(busiest.rbegin(), busiest.rend());
  std::printf("threads of scene=%s (cpu ms per frame):", scene.c_str());
  for (std::size_t i = 0; i < std::min<std::size_t>(busiest.size(), 6); ++i) {
    std::printf(" %s=%.2f", busiest[i].second.c_str(), frames > 0 ? busiest[i].first * 1000.0 / double(frames) : 0.0);
  }
  std::printf("\n");
  return frames > 0 || scene == "idle" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene = "idle";
  double seconds = 10;
  double warmup = 2;
  bool cold = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--scene") scene = argv[i + 1];
    else if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (option == "--warmup") warmup = std::atof(argv[i + 1]);
    else if (option == "--start") cold = std::string(argv[i + 1]) == "cold";
    else if (option == "--animate-only") return runAnimator(argv[i + 1]);  // for the reference pipeline
  }
  if (scene != "idle" && scene != "small" && scene != "dot" && scene != "full") {
    std::fprintf(stderr, "usage: %s --scene idle|small|dot|full [--seconds N] [--warmup N]\n", argv[0]);
    return 2;
  }
  const pid_t animator = fork();
  if (animator == 0) return runAnimator(scene);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  // The viewer stands in for another machine: with two or more CPUs it gets the last one and
  // the host the others, so its decoding does not share the host's caches.
  const int cpus = int(sysconf(_SC_NPROCESSORS_ONLN));
  auto pin = [cpus](bool viewerSide) {
    if (cpus < 2 || std::getenv("QUORVEX_BENCH_NO_PIN") != nullptr) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (viewerSide) CPU_SET(cpus - 1, &set);
    for (int cpu = 0; !viewerSide && cpu < cpus - 1; ++cpu) CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
  };
  const pid_t viewer = fork();
  if (viewer == 0) {
    pin(true);
    close(pair[0]);
    gst_init(nullptr, nullptr);
    return runViewer(pair[1]);
  }
  close(pair[1]);
  pin(false);
  gst_init(nullptr, nullptr);
  const int result = runHost(pair[0], scene, seconds, warmup, cold);
  kill(animator, SIGTERM);
  waitpid(animator, nullptr, 0);
  waitpid(viewer, nullptr, 0);
  return result;
}
