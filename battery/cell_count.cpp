/*
 * Settles a segment's cell count together with its source, and tells whether a current peak marks
 * a sensor at its ceiling. The user's count wins over the log's, and voltages are looked at only
 * when neither is positive. Both ways of estimating end in the same division by the resting limit,
 * where 0 means no count; the chooser turns that 0 into the default.
 */
#include "battery/cell_count.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvana {

std::int32_t EstimateCells(double highestEarlyVoltage) {
  if (!(highestEarlyVoltage > 0.0) || !std::isfinite(highestEarlyVoltage)) return 0;
  // A pack exactly at 4.35 V per cell (26.1 V on 6 cells) must not tip over by a rounding ulp.
  constexpr double kTolerance = 1e-9;
  // 16.8 V / 4.35 is 3.86, which rounds up to 4 cells.
  const double cells = std::ceil(highestEarlyVoltage / kHighestRestingCellVoltage - kTolerance);
  // Converting a double beyond the 32-bit range would be undefined, so this test must precede the
  // cast.
  if (cells > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(cells);
}

std::int32_t EstimateCellsFromQuantile(std::vector<double> quiet, std::vector<double> all) {
  std::vector<double>& values = quiet.size() >= 3 ? quiet : all;
  if (values.empty()) return 0;
  // The cast cuts the fraction off: of 11 voltages index 9 is taken, so a single spike at the top
  // is passed over; of 3 it is the middle one.
  const auto at =
      static_cast<std::size_t>(kRestVoltageQuantile * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return EstimateCells(values[at]);
}

namespace {

std::int32_t EstimatedCells(const GatheredSegment& segment, CellEstimate estimate) {
  if (estimate == CellEstimate::kEarlyPeak) {
    EarlyVoltagePeak peak;
    for (const GatheredSample& s : segment.samples) {
      if (s.use != SampleUse::kPack) continue;
      if (peak.Closed(s.time)) break;
      peak.Add(s.time, s.voltage);
    }
    return EstimateCells(peak.Highest());
  }
  // The early seconds count from the segment's first sample, disarmed samples apart.
  std::vector<double> quiet, all;
  const double from = segment.samples.empty() ? 0.0 : segment.samples.front().seconds;
  for (const GatheredSample& s : segment.samples) {
    // Relies on samples in time order; one exactly at the window's end still counts.
    if (s.seconds - from > kCellEstimateWindowSeconds) break;
    if (!(s.voltage > 0)) continue;
    all.push_back(s.voltage);
    if (!s.flying) quiet.push_back(s.voltage);
  }
  return EstimateCellsFromQuantile(std::move(quiet), std::move(all));
}

}  // namespace

CellChoice ChooseSegmentCells(std::int32_t userCells, const GatheredSegment& segment,
                              CellEstimate estimate) {
  if (userCells > 0) return {userCells, CellCountSource::kUser};
  if (segment.cellsFromLog > 0) return {segment.cellsFromLog, CellCountSource::kLog};
  const std::int32_t estimated = EstimatedCells(segment, estimate);
  // The fallback count is labelled as estimated too.
  return {estimated > 0 ? estimated : kCellsWithoutEstimate, CellCountSource::kEstimated};
}

CurrentCeiling FindCurrentCeiling(const CurrentPeak& peak) {
  const double share = peak.framesWithCurrent > 0 ? static_cast<double>(peak.framesAtHighest) /
                                                        static_cast<double>(peak.framesWithCurrent)
                                                  : 0.0;
  // 60 frames of 5000 at 80 A are 1.2 % and make a ceiling; 60 of 10000 are 0.6 % and do not.
  if (peak.framesAtHighest >= kMinCeilingFrames && share >= kMinCeilingShare &&
      peak.highestAmps >= kMinCeilingAmps)
    return {peak.highestAmps, share};
  return {};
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
