// The battery model: battery states, capacity rules, sample tracking and the verdict limits.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "model/analysis_options.h"
#include "model/chart_model.h"
#include "model/verdict.h"

namespace zelvana {

// Where a pack stands in its discharge. The numbers are shown in diagnostic mode.
enum class BatteryState : std::int32_t {
  kNotCharged = 0,
  kCharged = 1,
  kUnderLoad = 2,
  kThresholdReached = 3,  // 3.75 V per cell reached under load
};

// Follows one pack through a run, sample by sample.
struct PackState {
  double voltage = 0.0;         // pack voltage of the current sample, volts
  double capacity = 0.0;        // remaining capacity of the current sample, percent
  double maxCellVoltage = 0.0;  // highest voltage per cell of the segment so far
  double minVoltage = 999.0;    // lowest pack voltage of the segment so far
  std::int32_t cells = 3;
  std::int32_t segment = 1;
  BatteryState batteryState = BatteryState::kNotCharged;
  DateTime time = 0.0;
  DateTime dischargeStart = 0.0;  // time of the last step from charged to under load
  DateTime thresholdTime = 0.0;   // time of the step from under load to the threshold
  bool flightDetected = false;
  DateTime segmentStart = 0.0;  // time of the segment's first tracked sample
  bool segmentStarted = false;

  // Pack current of the current sample, amperes; NaN where the log does not measure it. Kept for
  // the pack's health, it changes no protocol line.
  double current = std::numeric_limits<double>::quiet_NaN();
};

void ResetState(PackState& state);

// The "Yuneec" rule: piecewise-linear over the pack voltage; 0 to 100.
std::int32_t CapacityByCells(PackState state);
// The "RC-Groups" rule: 21-point table over the voltage per cell; 0 to 100.
std::int32_t CapacityByTable(PackState state);
// Sets state.capacity by the chosen rule; with no rule chosen it stays as it is.
void ApplyConversionRule(ConversionRule rule, PackState& state);

// ApplyConversionRule for the samples of one log. Both rules depend on the pack voltage and the
// cell count only, and a log repeats few distinct voltages, so the last results are kept by
// voltage: the same capacity, without the extended-precision curve for every sample.
class ConversionRuleCache {
 public:
  explicit ConversionRuleCache(ConversionRule rule) : rule_(rule) {}
  void Apply(PackState& state);

 private:
  static constexpr std::size_t kEntries = 1024;
  struct Entry {
    std::uint64_t voltageBits = 0;
    std::int32_t cells = 0;
    std::int32_t capacity = -1;  // -1: empty
  };
  ConversionRule rule_;
  std::vector<Entry> entries_;
};

// Updates the battery state of `current` and adds the sample's points to the chart: the
// voltage, and the capacity (or the battery state number, where the chart shows those).
void TrackSample(ChartModel& chart, PackState& current, const PackState& previous);

// The voltage-drop threshold, 3.3 V per cell, formed in extended precision (13.2 V on 4 cells
// is then exactly 13.2); the minimum-voltage marker line stands here too.
inline long double VoltageDropThreshold(std::int32_t cells) {
  return static_cast<long double>(cells) * 3.3L;
}

// Seconds from `dischargeStart` to `thresholdTime`, rounded half to even and kept as a 32-bit
// field keeps them: the low 32 bits of the whole number, read as signed. A span that is not a
// finite number, or does not fit 64 bits, gives 0. Never undefined, whatever the times.
std::int32_t DischargeSeconds(DateTime dischargeStart, DateTime thresholdTime);

// True when the segment's discharge start and threshold time were both recorded (finite and not
// 0.0, the start value) and give a finite span: only then can the pack be graded.
bool DischargeTimesRecorded(const PackState& state);

// Seconds under load above which a pack earns each grade.
struct VerdictLimits {
  std::int32_t yellowLimit;
  std::int32_t redLimit;
  std::int32_t wasteLimit;
};
inline constexpr VerdictLimits kStandardLimits{400, 100, 30};
inline constexpr VerdictLimits kHighVoltageLimits{600, 120, 75};

// The verdict for the seconds under load to the threshold.
Verdict Grade(std::int32_t dischargeSeconds, const VerdictLimits& limits);

}  // namespace zelvana
