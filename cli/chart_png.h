// The window's chart of a result as a PNG file, for --png. The drawing needs Qt, which lives in
// the module zelvana_chart_png.so (built with the window); zelvana-cli loads it only here.
#pragma once

#include <string>
#include <vector>

#include "chart/chart_png_module.h"

namespace zelvana::cli {

// Where the module is looked for: beside the program, in the installed library folder
// (<prefix>/lib/zelvana/modules), and in the build tree.
std::vector<std::string> ChartPngModulePaths();

// Loads the module; on failure returns false with the reason in `why`.
bool LoadChartPngModule(std::string& why);

class ChartPngWriter {
 public:
  // Loads the module and starts Qt off screen; call on the main thread. Throws
  // std::runtime_error when the module is missing or Qt cannot start.
  ChartPngWriter();
  ~ChartPngWriter();
  ChartPngWriter(const ChartPngWriter&) = delete;
  ChartPngWriter& operator=(const ChartPngWriter&) = delete;

  // Draws `chart` as the window does: the bytes of a PNG image. Main thread only; throws
  // std::runtime_error on failure.
  std::string Image(const ChartModel& chart);

 private:
  void* session_ = nullptr;
  ZelvanaChartPngDraw draw_ = nullptr;
  ZelvanaChartPngClose close_ = nullptr;
};

}  // namespace zelvana::cli
