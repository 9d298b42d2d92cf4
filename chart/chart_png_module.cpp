// The PNG export with Qt: a ChartView that is never shown, on the offscreen platform.
#include "chart/chart_png_module.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "chart/chart_view.h"

namespace {

struct Session {
  // Qt keeps references to these for the application's lifetime.
  int argc = 1;
  char name[12] = "zelvana-cli";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
};

// Qt's notes about the environment (no runtime folder, no display) are not the command's
// business; only its errors reach standard error.
void ErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "zelvana-cli: Qt: %s\n", qUtf8Printable(text));
}

void Report(const char* text, char* error, std::size_t size) {
  if (size > 0) std::snprintf(error, size, "%s", text);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* zelvana_chart_png_open(char* error, std::size_t size) {
  try {
    auto session = std::make_unique<Session>();
    if (!QCoreApplication::instance()) {
      // Drawn off screen whether or not there is a display.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      qInstallMessageHandler(ErrorsOnly);
      session->application = std::make_unique<QApplication>(session->argc, session->argv);
    }
    return session.release();
  } catch (const std::exception& e) {
    Report(e.what(), error, size);
    return nullptr;
  }
}

__attribute__((visibility("default"))) int zelvana_chart_png_draw(void*,
                                                                  const zelvana::ChartModel* chart,
                                                                  std::string* png, char* error,
                                                                  std::size_t size) {
  try {
    zelvana::ChartView view;
    view.UseWindowLook();
    view.resize(zelvana::kChartPngWidth, zelvana::kChartPngHeight);
    view.ShowModel(*chart);
    view.ResetView();
    const QByteArray bytes = view.PngImage();
    png->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return 0;
  } catch (const std::exception& e) {
    Report(e.what(), error, size);
    return -1;
  }
}

__attribute__((visibility("default"))) void zelvana_chart_png_close(void* handle) {
  delete static_cast<Session*>(handle);
}
}
