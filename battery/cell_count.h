// The pack's cell count where a log does not give it: estimated from the pack voltage at rest
// early in a segment, or set by the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/datetime.h"
#include "model/flight_record.h"

namespace zelvana {

// A charged LiPo (or LiHV) cell rests at 3.7 to 4.35 V: the estimate is the smallest count whose
// cells stay at or below 4.35 V, that is ceil(V / 4.35). It holds for every pack that starts
// between 3.27 and 4.35 V per cell (between 3.7 and 4.35 V per cell the count is unambiguous).
inline constexpr double kHighestRestingCellVoltage = 4.35;

// Only the samples of this many seconds from a segment's first sample count: the pack is at rest
// before take-off, and a later sag under load says nothing about the count.
inline constexpr double kCellEstimateWindowSeconds = 30.0;

// The estimated count for the highest early pack voltage; 0 when the voltage gives none (not a
// positive finite number).
std::int32_t EstimateCells(double highestEarlyVoltage);

// Follows the highest voltage of a segment's early samples.
class EarlyVoltagePeak {
 public:
  // Takes a sample at `time`; samples after the window of the first one are passed over.
  void Add(DateTime time, double voltage);
  // The estimate from the samples so far; 0 without any usable one.
  std::int32_t Cells() const { return EstimateCells(peak_); }
  bool Closed(DateTime time) const {
    return started_ && (time - start_) * kSecondsPerDay > kCellEstimateWindowSeconds;
  }

 private:
  bool started_ = false;
  DateTime start_ = 0.0;
  double peak_ = 0.0;
};

// "4S", "4S (estimated)" or "4S (set by user)".
std::string CellsText(std::int32_t cells, CellCountSource source);

}  // namespace zelvana
