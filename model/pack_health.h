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

// The cell chemistry whose rest-voltage curve gives the state of charge.
enum class Chemistry : std::int8_t {
  kLiPo,   // lithium polymer, full at 4.20 V per cell
  kLiHv,   // high-voltage lithium polymer, full at 4.35 V per cell
  kLiIon,  // cylindrical lithium-ion cells (18650, 21700), full at 4.20 V per cell
};

// Why a log gives no capacity figure.
enum class NoCapacityReason : std::int8_t {
  kNone,              // there is a figure
  kShallowDischarge,  // the charge between the two rest voltages is too small a share
  kNoRestVoltage,     // no rest voltage (or no cell count) at one end of the flight
  kUncertain,         // the rest voltages lie where the curve is too flat to read the charge
  kCurrentCeiling,    // the current sensor read its ceiling: the charge drawn is not known
};

// What stands behind the capacity figure (or its absence): the rest voltages per cell at the
// start and at the end of the flight, their state of charge, and the charge drawn in between.
struct CapacityEvidence {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
  double startVoltsPerCell = kNoValue;
  double endVoltsPerCell = kNoValue;
  double startSocPercent = kNoValue;
  double endSocPercent = kNoValue;
  double chargeMah = kNoValue;
  NoCapacityReason noFigure = NoCapacityReason::kNoRestVoltage;
};

// Where the endurance ends: a voltage per cell under load, or a share of the charge left.
struct EnduranceReserve {
  enum class Kind : std::int8_t { kVoltsPerCell, kChargePercent };
  Kind kind = Kind::kVoltsPerCell;
  double value = 3.5;
  bool operator==(const EnduranceReserve&) const = default;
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
  // The current sensor's ceiling where the log's current sat at it (amperes) and the share of the
  // samples that did: the charge used is then only a lower bound.
  double currentCeilingAmps = kNoValue;
  double currentCeilingShare = kNoValue;

  // Capacity, full to empty, from the charge drawn between two rest voltages; the rated
  // capacity (from the log, else the user's) and the share of it left; the flight time from
  // a full pack down to the reserve at the flight's mean current in the air.
  double capacityMah = kNoValue;
  CapacityEvidence capacityEvidence;
  Chemistry chemistry = Chemistry::kLiPo;
  double ratedCapacityMah = kNoValue;
  double stateOfHealthPercent = kNoValue;
  double enduranceSeconds = kNoValue;
  double enduranceAmps = kNoValue;  // the mean current in the air it assumes
  EnduranceReserve reserve;
};

}  // namespace zelvana
