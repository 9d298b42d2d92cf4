// The pack's cell count where a log does not give it: estimated from the pack voltage at rest
// early in a segment, or set by the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "model/early_voltage_peak.h"
#include "model/flight_record.h"
#include "model/log_sink.h"

namespace zelvana {

// A charged LiPo (or LiHV) cell rests at 3.7 to 4.35 V: the estimate is the smallest count whose
// cells stay at or below 4.35 V, that is ceil(V / 4.35). It holds for every pack that starts
// between 3.27 and 4.35 V per cell (between 3.7 and 4.35 V per cell the count is unambiguous).
inline constexpr double kHighestRestingCellVoltage = 4.35;

// The estimated count for the highest early pack voltage; 0 when the voltage gives none (not a
// positive finite number).
std::int32_t EstimateCells(double highestEarlyVoltage);

// A segment whose early voltage gives no count (a log that starts in the air) is taken as 4S.
inline constexpr std::int32_t kCellsWithoutEstimate = 4;

// The estimate from a high quantile of a segment's early voltages: this share of them lies at or
// below the voltage it takes, so that spikes of a few milliseconds do not count.
inline constexpr double kRestVoltageQuantile = 0.9;
// `quiet` are the early voltages while disarmed, `all` every early voltage; the quiet ones count
// where there are at least three. 0 without any voltage.
std::int32_t EstimateCellsFromQuantile(std::vector<double> quiet, std::vector<double> all);

// The cell count of a segment of a log gathered whole: the user's where the family takes it,
// else the log's, else estimated as the family does (kCellsWithoutEstimate where the estimate
// gives none).
struct CellChoice {
  std::int32_t cells = 0;
  CellCountSource source = CellCountSource::kLog;
};
CellChoice ChooseSegmentCells(std::int32_t userCells, const GatheredSegment& segment,
                              CellEstimate estimate);

// A current sensor at its ceiling: it held its highest reading, at least kMinCeilingAmps, for
// at least kMinCeilingFrames frames and kMinCeilingShare of them (a measured load never holds
// its peak to the last digit that often; an idle current may hold still).
inline constexpr std::size_t kMinCeilingFrames = 50;
inline constexpr double kMinCeilingShare = 0.01;
inline constexpr double kMinCeilingAmps = 10.0;
struct CurrentCeiling {
  double amps = std::numeric_limits<double>::quiet_NaN();   // NaN: no ceiling reached
  double share = std::numeric_limits<double>::quiet_NaN();  // of the frames with a current
};
CurrentCeiling FindCurrentCeiling(const CurrentPeak& peak);

// "4S", "4S (estimated)" or "4S (set by user)".
std::string CellsText(std::int32_t cells, CellCountSource source);

}  // namespace zelvana
