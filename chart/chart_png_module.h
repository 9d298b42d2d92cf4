// The chart's PNG export as a loadable module (zelvana_chart_png.so): Qt lives in the module, so
// zelvana-cli itself links no Qt and loads the module only when it is asked for a PNG.
#pragma once

#include <cstddef>
#include <string>

#include "model/chart_model.h"

extern "C" {

// Starts Qt on the "offscreen" platform (unless an application object exists already) and
// returns a handle; nullptr with the reason in `error` on failure. Main thread only.
using ZelvanaChartPngOpen = void* (*)(char* error, std::size_t errorSize);
// Draws `chart` as the window does, at the window's chart size, as a PNG image into `png`
// (the program writes the file with its own safe writer). Returns 0, or -1 with the reason in
// `error`.
using ZelvanaChartPngDraw = int (*)(void* handle, const zelvana::ChartModel* chart,
                                    std::string* png, char* error, std::size_t errorSize);
using ZelvanaChartPngClose = void (*)(void* handle);
}

namespace zelvana {

inline constexpr const char* kChartPngModule = "zelvana_chart_png.so";
inline constexpr const char* kChartPngOpenSymbol = "zelvana_chart_png_open";
inline constexpr const char* kChartPngDrawSymbol = "zelvana_chart_png_draw";
inline constexpr const char* kChartPngCloseSymbol = "zelvana_chart_png_close";

// The image size: the chart's size in the window at its designed size.
inline constexpr int kChartPngWidth = 671;
inline constexpr int kChartPngHeight = 194;

}  // namespace zelvana
