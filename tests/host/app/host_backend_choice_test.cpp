/*
 * Checks how chooseHostBackend() picks a desktop backend from the session type, the Wayland
 * display name and a callback that lists missing bus services, and what reason it gives.
 */
#include <gtest/gtest.h>

#include "host/app/host_backend_choice.hpp"

namespace quorvex::host {
namespace {

const std::vector<std::string> kNothingMissing;
const std::vector<std::string> kNoMutter = {"org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"};

// Either Wayland sign is enough: an empty session type with "wayland-0" gives gnome-wayland, while
// "tty" with no display falls back to x11.
TEST(HostBackendChoiceTest, FollowsTheSessionTypeAndWhatTheDesktopOffers) {
  const struct {
    const char* sessionType;
    const char* waylandDisplay;
    const std::vector<std::string>* missing;
    HostBackendKind kind;
    const char* name;
  } cases[] = {
      {"x11", "", &kNothingMissing, HostBackendKind::x11, "x11"},
      {"", "", &kNothingMissing, HostBackendKind::x11, "x11"},
      {"tty", "", &kNothingMissing, HostBackendKind::x11, "x11"},
      {"wayland", "", &kNothingMissing, HostBackendKind::gnomeWayland, "gnome-wayland"},
      {"", "wayland-0", &kNothingMissing, HostBackendKind::gnomeWayland, "gnome-wayland"},
      {"wayland", "wayland-0", &kNoMutter, HostBackendKind::waylandWithoutMutter, "wayland-unsupported"},
  };
  for (const auto& c : cases) {
    bool asked = false;
    // The callback records that it ran, which shows that an X11 choice is made without the bus
    // query.
    const auto choice = chooseHostBackend(c.sessionType, c.waylandDisplay, [&] {
      asked = true;
      return *c.missing;
    });
    EXPECT_EQ(choice.kind, c.kind) << c.sessionType << " / " << c.waylandDisplay;
    EXPECT_EQ(choice.name, c.name);
    EXPECT_FALSE(choice.reason.empty());
    EXPECT_EQ(asked, c.kind != HostBackendKind::x11) << "the bus is asked only on Wayland";
  }
}

TEST(HostBackendChoiceTest, AWaylandDesktopWithoutMutterNamesWhatIsMissing) {
  // Both services are reported missing, and the reason must name both and say what will not work.
  const auto choice = chooseHostBackend("wayland", "wayland-0", [] { return kNoMutter; });
  EXPECT_NE(choice.reason.find("org.gnome.Mutter.RemoteDesktop"), std::string::npos) << choice.reason;
  EXPECT_NE(choice.reason.find("org.gnome.Mutter.ScreenCast"), std::string::npos) << choice.reason;
  EXPECT_NE(choice.reason.find("화면 전송과 원격 조작을 할 수 없습니다"), std::string::npos) << choice.reason;
}

}  // namespace
}  // namespace quorvex::host
