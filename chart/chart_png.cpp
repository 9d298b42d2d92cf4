// The PNG export with Qt: a ChartView that is never shown, on the offscreen platform.
#include "chart/chart_png.h"

#include <QApplication>
#include <QFile>
#include <stdexcept>

#include "chart/chart_view.h"

namespace zelvana {

struct ChartPngWriter::Qt {
  // Qt keeps references to these for the application's lifetime.
  int argc = 1;
  char name[12] = "zelvana-cli";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
};

bool ChartPngAvailable() { return true; }

ChartPngWriter::ChartPngWriter() : qt_(std::make_unique<Qt>()) {
  if (!QCoreApplication::instance()) {
    // Drawn off screen whether or not there is a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qt_->application = std::make_unique<QApplication>(qt_->argc, qt_->argv);
  }
}

ChartPngWriter::~ChartPngWriter() = default;

void ChartPngWriter::Write(const ChartModel& chart, const std::string& fileName) {
  ChartView view;
  view.UseWindowLook();
  view.resize(kWidth, kHeight);
  view.ShowModel(chart);
  view.SaveChartImage(QFile::decodeName(QByteArray::fromStdString(fileName)));
}

}  // namespace zelvana
