// The window's chart of a result as a PNG file, drawn off screen, for zelvana-cli. Plain C++:
// the drawing lives in a Qt library that builds with Qt link in; builds without Qt link a
// stand-in that says so.
#pragma once

#include <memory>
#include <string>

#include "model/chart_model.h"

namespace zelvana {

// True when this build can draw charts.
bool ChartPngAvailable();

class ChartPngWriter {
 public:
  // Starts Qt on the "offscreen" platform unless an application object exists already; call
  // on the main thread. Throws std::runtime_error when this build cannot draw.
  ChartPngWriter();
  ~ChartPngWriter();
  ChartPngWriter(const ChartPngWriter&) = delete;
  ChartPngWriter& operator=(const ChartPngWriter&) = delete;

  // Draws `chart` as the window does (same colours, axes, titles and marker lines) at the
  // window's chart size and writes it to `fileName` (replaced only when the whole image was
  // written). Main thread only; throws std::runtime_error on failure.
  void Write(const ChartModel& chart, const std::string& fileName);

  // The image size: the chart's size in the window at its designed size.
  static constexpr int kWidth = 671;
  static constexpr int kHeight = 213;

 private:
  struct Qt;
  std::unique_ptr<Qt> qt_;
};

}  // namespace zelvana
