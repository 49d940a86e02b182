#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>

#include "tests/fixtures/headless_gnome_session.hpp"
#include "tests/fixtures/wayland_probe_client.hpp"

namespace quorvex::testing {
namespace {

TEST(HeadlessGnomeSessionTest, RunsMutterWithItsServicesAndShowsTheProbeFullScreen) {
  std::string runtimeDir;
  {
    HeadlessGnomeSession session({800, 600});
    if (session.notInstalled()) GTEST_SKIP() << session.failure();
    ASSERT_TRUE(session.started()) << session.failure();
    runtimeDir = session.runtimeDir().string();
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), runtimeDir.c_str());
    EXPECT_STREQ(std::getenv("XDG_SESSION_TYPE"), "wayland");

    WaylandProbeClient probe(session);
    ASSERT_TRUE(probe.started());
    EXPECT_TRUE(probe.waitUntilReady()) << "the probe window never painted at 800×600:\n" << probe.output();
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeDir)) << "the private runtime folder outlived the session";
}

}  // namespace
}  // namespace quorvex::testing
