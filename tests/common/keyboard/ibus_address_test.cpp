/*
 * Checks how the address of a running ibus-daemon is found: the parser of its bus file, the file
 * names derived from an X11 or Wayland display, and findIBusAddress(), which relies on both. The
 * first tests pass strings straight in; the last one writes bus files into a temporary config
 * folder and points the environment at it.
 */
#include "common/keyboard/platform/ibus_address.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/fixtures/scoped_environment_variable.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::keyboard {
namespace {

using testing::ScopedEnvironmentVariable;

// Without a non-empty address the whole parse fails, whatever the PID line holds. A missing or
// unusable PID, such as 12x or a number too large for a long, only leaves daemonPid empty.
TEST(IBusBusFileTest, ReadsAddressAndPidAndSurvivesJunk) {
  struct Case {
    std::string contents;
    std::optional<std::string> address;
    std::optional<long> pid;
  };
  // The last row gives explicit lengths because a plain literal would end at its NUL byte: 13
  // bytes of key and equals sign, 15 of address and 1 line break make 29.
  const Case cases[] = {
      {"# written by ibus-daemon\nIBUS_ADDRESS=unix:path=/tmp/ibus/dbus-1,guid=abc\nIBUS_DAEMON_PID=4242\n",
       "unix:path=/tmp/ibus/dbus-1,guid=abc", 4242},
      {"IBUS_ADDRESS=unix:abstract=/x\r\nIBUS_DAEMON_PID=7\r\n", "unix:abstract=/x", 7},
      {"  IBUS_ADDRESS = unix:path=/a=b  \n", "unix:path=/a=b", std::nullopt},
      {"IBUS_ADDRESS=unix:path=/a\nIBUS_DAEMON_PID=12x\n", "unix:path=/a", std::nullopt},
      {"IBUS_ADDRESS=unix:path=/a\nIBUS_DAEMON_PID=99999999999999999999999\n", "unix:path=/a", std::nullopt},
      {"IBUS_ADDRESS=unix:path=/a", "unix:path=/a", std::nullopt},
      {"#IBUS_ADDRESS=unix:path=/commented\n", std::nullopt, std::nullopt},
      {"IBUS_ADDRESS=\nIBUS_DAEMON_PID=5\n", std::nullopt, std::nullopt},
      {"no equals sign at all\n\n\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {std::string("IBUS_ADDRESS=unix:path=/n\0ul\n", 29), std::string("unix:path=/n\0ul", 15), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    const auto parsed = parseIBusBusFile(c.contents);
    // Past this check a parsed result implies an expected address, so c.address can be
    // dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.address.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->address, *c.address);
    EXPECT_EQ(parsed->daemonPid, c.pid);
  }
}

// The screen number is dropped (:12.0 gives 12), an empty host becomes unix and an empty number 0.
// Slashes turn into underscores, which keeps the name a single path component.
TEST(IBusBusFileTest, FileNameFollowsTheDisplay) {
  struct Case {
    std::string display;
    std::string name;
  };
  const Case cases[] = {
      {":0", "m-unix-0"},
      {":1", "m-unix-1"},
      {":12.0", "m-unix-12"},
      {"remote:3.1", "m-remote-3"},
      {"", "m-unix-0"},
      {":", "m-unix-0"},
      {"../../etc:1", "m-.._.._etc-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(ibusBusFileName("m", c.display), c.name);
  }
}

TEST(IBusBusFileTest, AWaylandSessionsFileIsNamedAfterItsWaylandDisplay) {
  EXPECT_EQ(ibusWaylandBusFileName("m", "wayland-0"), "m-unix-wayland-0");
  EXPECT_EQ(ibusWaylandBusFileName("m", "/run/user/1000/wayland-1"), "m-unix-_run_user_1000_wayland-1");
}

// GNOME on Wayland starts ibus-daemon with WAYLAND_DISPLAY set, and XWayland's DISPLAY beside it.
TEST(IBusBusFileTest, OnWaylandTheWaylandDisplaysFileIsTheOneRead) {
  testing::TempDir config;
  std::string id;
  for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
    std::ifstream file(path);
    if (file >> id) break;
  }
  ASSERT_FALSE(id.empty());
  const auto folder = config.path() / "ibus" / "bus";
  std::filesystem::create_directories(folder);
  const std::string pid = std::to_string(::getpid());  // alive for as long as the test runs
  std::ofstream(folder / ibusWaylandBusFileName(id, "wayland-7")) << "IBUS_ADDRESS=unix:path=/wayland\nIBUS_DAEMON_PID=" << pid << "\n";
  std::ofstream(folder / ibusBusFileName(id, ":7")) << "IBUS_ADDRESS=unix:path=/xwayland\nIBUS_DAEMON_PID=" << pid << "\n";
  const struct {
    const char* wayland;
    std::optional<std::string> expected;
  } cases[] = {{"wayland-7", "unix:path=/wayland"}, {nullptr, "unix:path=/xwayland"}};
  // Both files exist in both rounds, so WAYLAND_DISPLAY alone decides: with wayland-7 the answer
  // must be /wayland although DISPLAY names :7 as well.
  for (const auto& c : cases) {
    ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", config.path().string().c_str());
    ScopedEnvironmentVariable display("DISPLAY", ":7");
    ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", c.wayland);
    ScopedEnvironmentVariable address("IBUS_ADDRESS", nullptr);
    EXPECT_EQ(findIBusAddress(), c.expected) << (c.wayland ? c.wayland : "no Wayland display");
  }
}

}  // namespace
}  // namespace quorvex::keyboard
