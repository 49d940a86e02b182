// Quorvex: the viewer's window runner. One window hosting the App library's root widget.
#include <QApplication>

#include "viewer/runner/main_window.hpp"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvex"));
  QApplication::setQuitOnLastWindowClosed(true);
  quorvex::viewer::MainWindow window;
  window.show();
  return QApplication::exec();
}
