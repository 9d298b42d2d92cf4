#include "battery/cell_count.h"

#include <cmath>
#include <limits>

namespace zelvana {

std::int32_t EstimateCells(double highestEarlyVoltage) {
  if (!(highestEarlyVoltage > 0.0) || !std::isfinite(highestEarlyVoltage)) return 0;
  // A pack exactly at 4.35 V per cell (26.1 V on 6 cells) must not tip over by a rounding ulp.
  constexpr double kTolerance = 1e-9;
  const double cells = std::ceil(highestEarlyVoltage / kHighestRestingCellVoltage - kTolerance);
  if (cells > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(cells);
}

void EarlyVoltagePeak::Add(DateTime time, double voltage) {
  if (!started_) {
    started_ = true;
    start_ = time;
  }
  if (Closed(time)) return;
  if (voltage > peak_) peak_ = voltage;
}

std::string CellsText(std::int32_t cells, CellCountSource source) {
  std::string text = std::to_string(cells) + "S";
  switch (source) {
    case CellCountSource::kLog:
      break;
    case CellCountSource::kEstimated:
      text += " (estimated)";
      break;
    case CellCountSource::kUser:
      text += " (set by user)";
      break;
  }
  return text;
}

}  // namespace zelvana
