// The figures of one flight (one segment of a log) as values, beside the protocol's text: what a
// summary table of many logs lists and what the flight history keeps.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/datetime.h"
#include "model/verdict.h"

namespace zelvana {

// Where a reader's cell count came from; the protocol says so after the count.
enum class CellCountSource : std::int8_t {
  kLog,        // the log gives it (per-cell voltages, a cell-count field, the vehicle type)
  kEstimated,  // estimated from the pack voltage
  kUser,       // set by the user
};

// What the times of a log are.
enum class TimeKind : std::int8_t {
  kCalendar,   // date and time (UTC where the log says so)
  kTimeOfDay,  // a time of day on an unknown date (day 0)
  kSinceBoot,  // time since the autopilot started (day 0)
};

struct FlightRecord {
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

  std::int32_t segment = 1;
  std::int32_t cells = 0;
  CellCountSource cellsSource = CellCountSource::kLog;
  DateTime begin = kNoValue;  // first and last sample of the segment
  DateTime end = kNoValue;
  double flightSeconds = kNoValue;  // from the start of the discharge, where the protocol shows it
  double minimumVoltage = kNoValue;
  std::optional<std::int32_t> dischargeSeconds;  // under load to the threshold, where graded
  // The verdict, or why there is none; its text (FlightVerdict::Text) is written only where an
  // output or the history stores it.
  FlightVerdict verdict;
  // Pack health, where the log carries the current (NaN where unknown).
  double resistanceMilliohm = kNoValue;
  double usedMah = kNoValue;
  double usedWh = kNoValue;
  // Capacity, full to empty (mAh), the rated capacity it is measured against and the share
  // left (NaN where unknown).
  double capacityMah = kNoValue;
  double ratedCapacityMah = kNoValue;
  double stateOfHealthPercent = kNoValue;
  // The log changed packs after this flight: the pack named for the log (its serial number or
  // the user's name) is the last one's, not this one's.
  bool packChangedAfter = false;
};

}  // namespace zelvana
