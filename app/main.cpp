// The desktop program: one window. `zelvana PATH...` opens the first path that is a file, as
// Open does; with folders only, the first folder opens in the flight table.
#include <QApplication>
#include <QThreadPool>
#include <clocale>
#include <cstdio>
#include <string_view>

#include "app/icons.h"
#include "app/main_window.h"
#include "common/version.h"

int main(int argc, char** argv) {
  // `zelvana --version` answers without a display, as package checks and scripts ask it.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("zelvana %.*s\n", static_cast<int>(zelvana::version::kFull.size()),
                zelvana::version::kFull.data());
    return 0;
  }
  // Layout follows the screen's pixel density, at its exact factor.
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  // QApplication takes the C library's locale from the environment; the analysis writes its
  // numbers through the C library and needs the decimal point of the "C" locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Zelvana"));
  QApplication::setDesktopFileName(QStringLiteral("zelvana"));
  QApplication::setWindowIcon(zelvana::ProgramIcon());

  zelvana::MainWindow window(zelvana::MainWindowSetup::ForThisProgram());
  window.show();
  window.OpenCommandLine(QApplication::arguments().mid(1));
  const int status = QApplication::exec();
  // A run still going when the window closed ends before the program does.
  QThreadPool::globalInstance()->waitForDone();
  return status;
}
