// The health figures of one pack over one flight, from the log's voltage and current: its load
// resistance with the evidence behind it, the charge and energy drawn, and the largest spread
// between its cells under load.
#pragma once

#include <cstdint>
#include <limits>

namespace zelvana {

// Why a log gives no resistance figure.
enum class NoResistanceReason : std::int8_t {
  kNone,           // there is a figure
  kFewLoadSteps,   // too few clean load changes (a hover-only flight)
  kStepsDisagree,  // the load steps scatter too widely for a figure
};

// What stands behind the resistance figure (or its absence).
struct ResistanceEvidence {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  std::int32_t loadSteps = 0;  // clean load changes measured
  // The middle half of the per-step figures, milliohm (NaN with no step).
  double lowerQuartileMilliohm = kNoValue;
  double upperQuartileMilliohm = kNoValue;
  double medianStepAmps = kNoValue;  // typical size of the current change of a step
  NoResistanceReason noFigure = NoResistanceReason::kFewLoadSteps;
};

struct PackHealth {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  bool hasCurrent = false;  // the log measures the current; without it every figure is NaN
  double resistanceMilliohm = kNoValue;         // the whole pack
  double resistancePerCellMilliohm = kNoValue;  // per cell in series
  ResistanceEvidence resistanceEvidence;
  double loggedResistanceMilliohm = kNoValue;  // the autopilot's own estimate, whole pack
  double usedMah = kNoValue;
  double usedWh = kNoValue;
  double maxCellSpreadVolt = kNoValue;  // highest cell minus lowest cell, under load
};

}  // namespace zelvana
