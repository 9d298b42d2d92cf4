// The desktop program: one window; the command line is not read.
#include <QApplication>
#include <QIcon>

#include "app/form1.h"

int main(int argc, char** argv) {
  // Layout follows the screen's pixel density, at its exact factor.
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelvana"));
  QApplication::setDesktopFileName(QStringLiteral("zelvana"));
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("zelvana"), QIcon(QStringLiteral(":/zelvana/zelvana.png"))));

  zelvana::TForm1 form(zelvana::FormOptions::ForThisProgram());
  form.show();
  return QApplication::exec();
}
