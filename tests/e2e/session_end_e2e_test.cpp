// How a session ends when one side is gone, with the real relay, host daemon and viewer screen:
// every end is seen by the other side within seconds, said in words, and leaves no partial file.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/webrtc/peer_connection.hpp"
#include "tests/e2e/viewer_session_fixture.hpp"
#include "tests/fixtures/coturn_server.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "viewer/app/screens/session/remote_session_view_model.hpp"

namespace quorvex::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace texts = viewer::session_texts;

// Everything the user notices must happen within this of the other side's end.
constexpr qint64 kNoticedWithinMs = 10'000;

std::vector<std::string> partialFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".part")) names.push_back(name);
  }
  return names;
}

class SessionEndEndToEnd : public ViewerSessionEndToEnd {
 protected:
  // A big file on its way to the host, its partial file already there.
  void startLongTransfer(OpenSession& open) {
    const fs::path big = files / "큰 파일.bin";
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, 400u * 1024 * 1024);  // sparse: nothing to write here, plenty to send
    open.session().transfers().sendFiles({QString::fromStdString(big.string())});
    ASSERT_TRUE(waitUntil(
        [&] { return partialFilesIn(system.hostDownloadFolder()).size() == 1 && open.session().transfers().progress() > 0.001; },
        20s))
        << "the transfer did not start";
  }

  TempDir files;
};

TEST_F(SessionEndEndToEnd, AKilledHostEndsTheViewersSessionAndItsPartialFilesGoAtItsNextStart) {
  auto open = unlockedSession();
  ASSERT_TRUE(open);
  startLongTransfer(*open);

  system.killHostDaemon();
  QElapsedTimer sinceKilled;
  sinceKilled.start();
  ASSERT_TRUE(waitUntil([&] { return open->leftWith.has_value(); }, 20s)) << "the viewer kept a dead host's session";
  EXPECT_LT(sinceKilled.elapsed(), kNoticedWithinMs);
  // Its signaling socket died with it: the relay tells the viewer at once.
  EXPECT_EQ(open->leftText(), texts::kHostOffline);
  EXPECT_FALSE(open->session().transfers().sending());
  EXPECT_EQ(partialFilesIn(system.hostDownloadFolder()).size(), 1u) << "a killed host cannot clean up";

  ASSERT_EQ(system.restartHostDaemon(), std::nullopt);
  EXPECT_EQ(partialFilesIn(system.hostDownloadFolder()), std::vector<std::string>{})
      << "the dead host's partial file outlived the restart";
}

TEST_F(SessionEndEndToEnd, ClosingTheViewerMidTransferFreesTheHostAndRemovesThePartialFile) {
  auto open = unlockedSession();
  ASSERT_TRUE(open);
  startLongTransfer(*open);
  EXPECT_TRUE(system.hostStatus().value("isRemoteActive", false));

  open.reset();  // the window closes: the screen goes with its session
  QElapsedTimer sinceClosed;
  sinceClosed.start();
  ASSERT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 20s)) << system.hostStatus().dump();
  EXPECT_LT(sinceClosed.elapsed(), kNoticedWithinMs);
  EXPECT_FALSE(system.hostStatus().value("isRemoteActive", true));
  EXPECT_EQ(partialFilesIn(system.hostDownloadFolder()), std::vector<std::string>{});
}

TEST_F(SessionEndEndToEnd, TheHostsOwnStopEndsTheViewersSessionAtOnce) {
  auto open = unlockedSession();
  ASSERT_TRUE(open);
  QElapsedTimer sinceStopped;
  sinceStopped.start();
  EXPECT_EQ(system.stopHostDaemon(), 0);
  ASSERT_TRUE(waitUntil([&] { return open->leftWith.has_value(); }, 20s)) << "the viewer kept a stopped host's session";
  // The host hung up before it went (channel reset, socket closed): no waiting for a timeout.
  EXPECT_LT(sinceStopped.elapsed(), 3'000);
  EXPECT_TRUE(open->leftText() == texts::kHostHungUp || open->leftText() == texts::kHostOffline) << open->leftText();
}

// The host's end of the path is blocked: it offers no way in at all.
class BlockedPathEndToEnd : public ViewerSessionEndToEnd {
 protected:
  BlockedPathEndToEnd() : ViewerSessionEndToEnd(options()) {}

  static SessionLoopback::Options options() {
    SessionLoopback::Options options;
    // Relayed candidates only, and no TURN server handed out: the host has no candidate.
    options.hostEnvironment = {{webrtc::kIceTransportPolicyVariable, "relay"}};
    return options;
  }
};

TEST_F(BlockedPathEndToEnd, ASessionWithoutAPathEndsWithTheFailureNotice) {
  auto open = openSession();
  ASSERT_TRUE(open);
  QElapsedTimer sinceOpened;
  sinceOpened.start();
  ASSERT_TRUE(waitUntil([&] { return open->leftWith.has_value(); }, 60s)) << open->session().connection().statusText().toStdString();
  EXPECT_EQ(open->leftText(), texts::kIceFailed);
  EXPECT_LT(sinceOpened.elapsed(), RemoteSessionViewModel::kIceConnectTimeout.count() + 5'000);
  EXPECT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 10s)) << system.hostStatus().dump();
}

// coturn first: the relay of the fixture hands out its credentials.
struct WithCoturn {
  CoturnServer turn;
};

// Both programs may use nothing but TURN: the real session must get through coturn.
class TurnOnlySessionEndToEnd : public WithCoturn, public ViewerSessionEndToEnd {
 protected:
  TurnOnlySessionEndToEnd() : ViewerSessionEndToEnd(options(turn)) {}

  static SessionLoopback::Options options(const CoturnServer& turn) {
    SessionLoopback::Options options;
    options.relayArguments = {"--turn-url", turn.url("udp"), "--turn-url", turn.url("tcp"), "--turn-secret", turn.secret()};
    options.hostEnvironment = {{webrtc::kIceTransportPolicyVariable, "relay"}};
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(turn.started()) << turn.failure();
    qputenv(webrtc::kIceTransportPolicyVariable, "relay");  // this process is the viewer
    ViewerSessionEndToEnd::SetUp();
  }

  void TearDown() override { qunsetenv(webrtc::kIceTransportPolicyVariable); }
};

TEST_F(TurnOnlySessionEndToEnd, TheViewerReachesTheHostThroughTurnWithTheHandedOutCredentials) {
  auto open = unlockedSession();
  ASSERT_TRUE(open) << "coturn log:\n" << turn.log();
  ASSERT_TRUE(waitUntil([&] { return open->session().latestFrame() != nullptr; }, 20s)) << "no picture came through TURN";
  EXPECT_TRUE(waitUntil([&] { return open->session().latencyMs().has_value(); }, 10s)) << "no ping came back";
  open->session().hangupAndPop();
  EXPECT_TRUE(waitUntil([&] { return system.hostIsIdleOnline(); }, 10s)) << system.hostStatus().dump();
}

}  // namespace
}  // namespace quorvex::testing
