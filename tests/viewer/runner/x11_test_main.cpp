// GoogleTest main for the window runner's X11 tests: every test process gets its own Xvfb
// with a US and a Korean keyboard group, and a QApplication on it (xcb, not offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "tests/fixtures/qt_runtime_dir.hpp"
#include "tests/fixtures/xvfb_display.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<quorvex::testing::XvfbDisplay> xvfb;
  if (GTEST_FLAG_GET(list_tests)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    xvfb = std::make_unique<quorvex::testing::XvfbDisplay>();
    if (!xvfb->started()) {
      std::cerr << "no X server for the window tests: " << xvfb->failure() << "\n";
      return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The input source must be this server's XKB groups, never a desktop's IBus.
    ::unsetenv("IBUS_ADDRESS");
    const std::string setLayouts = "setxkbmap -display " + xvfb->name() + " -layout us,kr -variant ,kr104";
    if (std::system(setLayouts.c_str()) != 0) {
      std::cerr << "setxkbmap failed (x11-xkb-utils)\n";
      return 1;
    }
  }
  quorvex::testing::ensureRuntimeDirectory();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
