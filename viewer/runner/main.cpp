// Quorvex: the viewer's window runner. One window hosting the App library's root widget.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "common/protocol/relay_endpoints.hpp"
#include "viewer/runner/main_window.hpp"
#include "viewer/runner/viewer_command_line.hpp"

int main(int argc, char** argv) {
  using namespace quorvex::viewer;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ViewerCommandLineCheck check = checkViewerCommandLine(arguments);
  if (check.help) {
    std::cout << viewerUsageText();
    return 0;
  }
  if (check.error) {
    std::cerr << "Quorvex: " << *check.error << " (see Quorvex --help)\n";
    return 2;
  }
  // Qt aborts without a display; say why in words instead.
  if (const auto problem = missingDisplayProblem(quorvex::processEnvironment, x11DisplayAnswers, arguments)) {
    std::cerr << "Quorvex: " << *problem << '\n';
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvex"));
  QApplication::setQuitOnLastWindowClosed(true);
  MainWindow window;
  window.show();
  return QApplication::exec();
}
