// Quorvex: the viewer's window runner. One window hosting the App library's root widget.
#include <QApplication>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "common/protocol/relay_endpoints.hpp"
#include "common/webrtc/peer_connection.hpp"
#include "viewer/runner/main_window.hpp"
#include "viewer/runner/toolkit_translations.hpp"
#include "viewer/runner/viewer_command_line.hpp"

namespace {
constexpr std::chrono::seconds kFarewellWait{2};
}  // namespace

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
  if (const QString problem = installToolkitTranslations(application); !problem.isEmpty()) {
    std::cerr << "Quorvex: " << problem.toStdString() << '\n';
  }
  int status = 0;
  {
    MainWindow window;
    window.show();
    status = QApplication::exec();
  }  // a session still open hangs up as its screen goes with the window
  // The closed connection tells its peer (its channels reset) before the process ends, so the
  // host sees the end at once instead of after its silence limit.
  quorvex::webrtc::waitForClosedConnections(kFarewellWait);
  return status;
}
