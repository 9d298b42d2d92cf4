/*
 * Computes the chart's extents by passing each time or value through one helper that widens an
 * initially empty range.
 */
#include "model/chart_model.h"

#include <cmath>

namespace zelvana {
namespace {

void Widen(std::optional<ChartRange>& range, double v) {
  if (!std::isfinite(v)) return;
  if (!range) {
    // The first finite value becomes both ends, so a lone point gives min equal to max.
    range = ChartRange{v, v};
    return;
  }
  if (v < range->min) range->min = v;
  if (v > range->max) range->max = v;
}

}  // namespace

std::optional<ChartRange> ChartModel::TimeExtent() const {
  std::optional<ChartRange> range;
  for (const ChartSeries* s : {&voltage, &capacity}) {
    if (!s->active) continue;
    for (const ChartPoint& p : s->points) Widen(range, p.x);
  }
  // The minimum voltage line stays out: its position is volts, not time.
  for (const MarkerLine* m : {&voltageWarning1Line, &voltageWarning2Line})
    if (m->active) Widen(range, m->position);
  return range;
}

std::optional<ChartRange> ChartModel::ValueRange(const ChartSeries& series) {
  std::optional<ChartRange> range;
  for (const ChartPoint& p : series.points) Widen(range, p.y);
  return range;
}

}  // namespace zelvana
