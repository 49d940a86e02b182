// The XKB input source on a real X server with a US and a Korean keyboard group.
#include "common/keyboard/platform/xkb_input_source_service.hpp"

#include <gtest/gtest.h>

// Qt before Xlib, whose macros clash with Qt's names.
#include "tests/fixtures/qt_wait.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "tests/fixtures/xvfb_display.hpp"

namespace quorvex::keyboard {
namespace {

using testing::XvfbDisplay;

// The plain Korean layout equals US on every key, so XKB would fold it into one group; the
// 104-key variant puts Hangul on right Alt and keeps the second group.
constexpr char kEnglish[] = "English (US)";
constexpr char kKorean[] = "Korean (101/104-key compatible)";

class XkbInputSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    testing::ensureCoreApplication();
    const std::string command = "setxkbmap -display " + xvfb.name() + " -layout us,kr -variant ,kr104";
    ASSERT_EQ(std::system(command.c_str()), 0) << "setxkbmap (x11-xkb-utils) is needed";
    other = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(other, nullptr);
  }
  void TearDown() override {
    if (other != nullptr) XCloseDisplay(other);
  }

  // Another program (the desktop's layout switcher) locks a group.
  void lockGroupElsewhere(unsigned group) {
    XkbLockGroup(other, XkbUseCoreKbd, group);
    XSync(other, False);
  }

  XvfbDisplay xvfb;
  Display* other = nullptr;
};

TEST_F(XkbInputSourceTest, SelectsByLanguageAndById) {
  XkbInputSourceService service(xvfb.name());
  EXPECT_EQ(service.currentSourceId(), kEnglish);
  EXPECT_FALSE(isKoreanSourceId(service.currentSourceId()));

  service.selectSource(true);
  EXPECT_EQ(service.currentSourceId(), kKorean);
  EXPECT_TRUE(isKoreanSourceId(service.currentSourceId()));

  service.selectSourceId(kEnglish);
  EXPECT_EQ(service.currentSourceId(), kEnglish);
  service.selectSourceId(kKorean);
  EXPECT_EQ(service.currentSourceId(), kKorean);
  service.selectSourceId("Japanese");
  EXPECT_EQ(service.currentSourceId(), kKorean) << "an id that is gone changes nothing";
}

TEST_F(XkbInputSourceTest, HearsChangesMadeByOtherPrograms) {
  XkbInputSourceService service(xvfb.name());
  int changes = 0;
  service.setOnSourceChanged([&] { ++changes; });
  lockGroupElsewhere(1);
  ASSERT_TRUE(testing::waitUntil([&] { return changes > 0; }));
  EXPECT_EQ(service.currentSourceId(), kKorean);
}

}  // namespace
}  // namespace quorvex::keyboard
