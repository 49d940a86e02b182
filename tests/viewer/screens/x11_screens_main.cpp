// GoogleTest main for the screens on a real X server: an Xvfb of its own, Qt on xcb.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "tests/fixtures/qt_runtime_dir.hpp"
#include "tests/fixtures/xvfb_display.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<quorvex::testing::XvfbDisplay> xvfb;
  if (GTEST_FLAG_GET(list_tests)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    xvfb = std::make_unique<quorvex::testing::XvfbDisplay>(quorvex::testing::XvfbDisplay::Options{1280, 800, 24});
    if (!xvfb->started()) {
      std::cerr << "no X server for the screen tests: " << xvfb->failure() << "\n";
      return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  quorvex::testing::ensureRuntimeDirectory();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
